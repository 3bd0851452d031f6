#include "TimelineHost.h"

#include <algorithm>
#include <limits>

namespace widget {

TimelineHost::TimelineHost(const WidgetClock& clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_provider(clock)
{
    m_scheduleTimer.setInterval(kScheduleCheckMs);
    connect(&m_scheduleTimer, &QTimer::timeout, this, &TimelineHost::checkSchedule);
    m_nextChangeTimer.setSingleShot(true);
    m_nextChangeTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_nextChangeTimer, &QTimer::timeout, this, &TimelineHost::checkSchedule);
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
    return m_timeline.entries.value(m_shown, m_timeline.entries.constFirst());
}

void TimelineHost::checkSchedule()
{
    const QDateTime now = m_clock.now();
    if (!m_timeline.reloadAfter.isValid() || now >= m_timeline.reloadAfter) {
        reload();
        return;
    }
    const qsizetype index = entryIndexAt(now);
    if (index != m_shown) {
        m_shown = index;
        Q_EMIT timelineChanged();
    }
    armNextChange(now);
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
    const QDateTime now = m_clock.now();
    m_shown = entryIndexAt(now);
    armNextChange(now);
    Q_EMIT timelineChanged();
}

qsizetype TimelineHost::entryIndexAt(const QDateTime& now) const
{
    // A clock set back before the first entry still shows the first.
    qsizetype index = 0;
    for (qsizetype i = 1; i < m_timeline.entries.size(); ++i) {
        if (m_timeline.entries[i].date <= now)
            index = i;
    }
    return index;
}

void TimelineHost::armNextChange(const QDateTime& now)
{
    QDateTime next = m_timeline.reloadAfter;
    if (m_shown + 1 < m_timeline.entries.size()) {
        const QDateTime entryDate = m_timeline.entries[m_shown + 1].date;
        if (!next.isValid() || entryDate < next)
            next = entryDate;
    }
    if (!next.isValid()) {
        m_nextChangeTimer.stop();
        return;
    }
    // The schedule checks cover a machine that slept past the moment; this timer hits it on time
    // while awake.
    const qint64 ms = std::clamp<qint64>(now.msecsTo(next), 1, std::numeric_limits<int>::max());
    m_nextChangeTimer.start(int(ms));
}

} // namespace widget
