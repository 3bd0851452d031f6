#include "MonitorTimelineProvider.h"

namespace widget {

MonitorTimelineEntry MonitorTimelineProvider::placeholder(const TimelineContext&) const
{
    return {m_clock.now(), MonitorWidgetSnapshot::placeholder()};
}

void MonitorTimelineProvider::getSnapshot(const TimelineContext& context,
    const std::function<void(MonitorTimelineEntry)>& completion) const
{
    const QDateTime now = m_clock.now();
    completion({now, context.isPreview ? MonitorWidgetSnapshot::placeholder()
                                       : MonitorWidgetSnapshot::load().shownAt(now, m_clock.timeZone())});
}

void MonitorTimelineProvider::getTimeline(const TimelineContext&,
    const std::function<void(MonitorTimeline)>& completion) const
{
    const QDateTime date = m_clock.now();
    const QTimeZone zone = m_clock.timeZone();
    const MonitorWidgetSnapshot record = MonitorWidgetSnapshot::load();
    QList<MonitorTimelineEntry> entries{{date, record.shownAt(date, zone)}};
    // A record changes at most twice (the next day, then the end of its ten minutes).
    for (QDateTime at = record.nextChangeAfter(date, zone); at.isValid() && entries.size() < 4;
         at = record.nextChangeAfter(at, zone))
        entries.append({at, record.shownAt(at, zone)});
    // The schedule is counted from the time after the read, as the host would see it.
    const QDateTime now = m_clock.now();
    QDateTime reloadAfter = now.addSecs(kReloadSeconds);
    if (!reloadAfter.isValid())
        reloadAfter = now;
    completion({entries, reloadAfter});
}

} // namespace widget
