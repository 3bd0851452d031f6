#pragma once

#include "ScreenTimeMonitor/ActivityRecorder.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class ScreenTimeMonitor;
class SymbolTextLabel;

// What the current-activity card shows for the monitor's published fields at `now`.
struct ScreenTimeCurrentActivityModel {
    std::optional<ActivityApp> app; // counted now
    // The letters of its tile where it has no icon: the page's, so that it reads as it does in the
    // ranking and the timeline; empty gives the name's own.
    QString initials;
    QString headline;               // the app's name verbatim, else the looked-up state
    QString stateText;              // looked up
    std::optional<QString> duration; // the current stretch, while the last span is still growing
    std::optional<QString> reason;   // looked up: why nothing can be counted in this session
    // Without an application: the symbol beside the state, asleep unless the user is active.
    QString symbol;

    static ScreenTimeCurrentActivityModel make(const std::optional<ActivityApp>& current, const QString& stateKey,
                                               const QList<ActivitySpan>& spans, ActivityInstant now,
                                               const std::optional<QString>& reasonKey = std::nullopt);

    friend bool operator==(const ScreenTimeCurrentActivityModel&, const ScreenTimeCurrentActivityModel&) = default;
};

// The card content naming the application counted now, or the monitor's state.
class ScreenTimeCurrentActivity : public QWidget {
    Q_OBJECT
public:
    explicit ScreenTimeCurrentActivity(QWidget* parent = nullptr);

    void setModel(const ScreenTimeCurrentActivityModel& model);
    const ScreenTimeCurrentActivityModel& model() const { return m_model; }

private:
    void showIcon();

    ScreenTimeCurrentActivityModel m_model;
    // Id and letters of the app whose icon is shown, or ":" and the symbol.
    std::optional<QString> m_iconFor;
    QLabel* m_icon = nullptr;
    QLabel* m_headline = nullptr;
    QLabel* m_reason = nullptr;
    QWidget* m_trailing = nullptr;
    SymbolTextLabel* m_state = nullptr;
    QLabel* m_duration = nullptr;
};
