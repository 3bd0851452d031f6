#include "TimelineHost.h"

namespace widget {

TimelineHost::TimelineHost(const WidgetClock& clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_provider(clock)
{
    m_scheduleTimer.setInterval(kScheduleCheckMs);
    connect(&m_scheduleTimer, &QTimer::timeout, this, &TimelineHost::checkSchedule);
    m_coalesceTimer.setSingleShot(true);
    m_coalesceTimer.setInterval(kCoalesceMs);
    connect(&m_coalesceTimer, &QTimer::timeout, this, &TimelineHost::reload);
}

void TimelineHost::start()
{
    reload();
    m_scheduleTimer.start();
}

MonitorTimelineEntry TimelineHost::currentEntry() const
{
    if (m_timeline.entries.isEmpty())
        return m_provider.placeholder({});
    return m_timeline.entries.constFirst();
}

void TimelineHost::checkSchedule()
{
    if (!m_timeline.reloadAfter.isValid() || m_clock.now() >= m_timeline.reloadAfter)
        reload();
}

void TimelineHost::requestReload()
{
    // Not restarted by later requests: the first of a burst is served within the interval.
    if (!m_coalesceTimer.isActive())
        m_coalesceTimer.start();
}

void TimelineHost::reload()
{
    m_coalesceTimer.stop();
    m_provider.getTimeline({}, [this](MonitorTimeline timeline) { m_timeline = std::move(timeline); });
    ++m_reloadCount;
    Q_EMIT timelineChanged();
}

} // namespace widget
