#pragma once

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <chrono>

class Clock;

// The popover's timeline: an entry at a fixed step while the popover is shown, against which the
// summary tiles are drawn. A hidden popover stops it; showing it starts a fresh one.
class PopoverTimeline : public QObject {
    Q_OBJECT
public:
    PopoverTimeline(const Clock& clock, std::chrono::milliseconds interval, QObject* parent);

    // A new entry at the present time, then one per step.
    void start();
    void stop();
    // One step: a new entry at the present time.
    void advance();

    QDateTime entryDate() const { return m_entryDate; }
    bool isRunning() const { return m_timer.isActive(); }
    std::chrono::milliseconds interval() const { return m_timer.intervalAsDuration(); }

Q_SIGNALS:
    void advanced();

private:
    const Clock& m_clock;
    QTimer m_timer;
    QDateTime m_entryDate;
};
