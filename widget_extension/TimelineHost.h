#pragma once

#include "MonitorTimelineProvider.h"

#include <QObject>
#include <QTimer>

namespace widget {

// Stands in for the system's widget host: it keeps the one timeline both widgets draw and shows
// its latest entry whose date has come, asks the provider for a new one once the reload date has
// passed, and at once (bursts coalesced) when the main program asks for a reload.
class TimelineHost : public QObject {
    Q_OBJECT
public:
    // How often the wall clock is compared with the reload date. A monotonic timer stops during
    // suspend; the wall clock does not, so a machine waking after the reload date reloads at
    // the next check.
    static constexpr int kScheduleCheckMs = 15000;
    // Reload requests closer together than this are served by one reload.
    static constexpr int kCoalesceMs = 250;

    explicit TimelineHost(const WidgetClock& clock, QObject* parent = nullptr);

    // Loads the first timeline and starts the schedule checks.
    void start();

    const MonitorTimeline& timeline() const { return m_timeline; }
    // The entry on show.
    MonitorTimelineEntry currentEntry() const;
    const MonitorTimelineProvider& provider() const { return m_provider; }
    int reloadCount() const { return m_reloadCount; }

public Q_SLOTS:
    // Reloads when the wall clock has reached the reload date; otherwise moves on to the entry
    // whose date has come.
    void checkSchedule();
    // A reload asked for from outside; served once for a burst.
    void requestReload();
    // Asks the provider for a new timeline now.
    void reload();

Q_SIGNALS:
    void timelineChanged();

private:
    qsizetype entryIndexAt(const QDateTime& now) const;
    // Wakes at the next entry's date or the reload date, whichever comes first.
    void armNextChange(const QDateTime& now);

    const WidgetClock& m_clock;
    MonitorTimelineProvider m_provider;
    MonitorTimeline m_timeline;
    qsizetype m_shown = 0;
    QTimer m_scheduleTimer;
    QTimer m_nextChangeTimer;
    QTimer m_coalesceTimer;
    int m_reloadCount = 0;
};

} // namespace widget
