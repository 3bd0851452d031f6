#pragma once

#include "WidgetFamily.h"

#include <QWidget>

namespace widget {

class TimelineHost;

// The "add a widget" window: every widget kind with its display name and description, and a
// preview of each family it offers drawn with the gallery's sample numbers. For an account that
// has never run Morrowdial (no group suite) it opens with a note that Morrowdial must run first.
class WidgetGallery : public QWidget {
    Q_OBJECT
public:
    explicit WidgetGallery(const TimelineHost& host, QWidget* parent = nullptr);

    // Builds the content again, in the language stored now.
    void rebuild();

Q_SIGNALS:
    void addRequested(const QString& kind, widget::WidgetFamily family);

private:
    const TimelineHost& m_host;
    QWidget* m_content = nullptr;
};

} // namespace widget
