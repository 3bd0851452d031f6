#pragma once

#include "ScreenTimeMonitor/ActivityRecorder.h"

#include <QStringList>
#include <QTimeZone>
#include <QWidget>

#include <optional>

class QLabel;

// The muted note at the foot of the screen-time page: what is kept, what is never collected,
// when time counts, and since when recording runs.
class ScreenTimePagePrivacyNote : public QWidget {
    Q_OBJECT
public:
    explicit ScreenTimePagePrivacyNote(QWidget* parent = nullptr);

    // The looked-up lines, the shield line first; the start line only once recording started.
    static QStringList lines(std::optional<ActivityInstant> startedAt, const QTimeZone& zone);

    void setStartedAt(std::optional<ActivityInstant> startedAt, const QTimeZone& zone);
    // The lines shown now.
    QStringList shownLines() const;

private:
    QList<QLabel*> m_labels;
    QLabel* m_start = nullptr;
};
