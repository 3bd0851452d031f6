#include "MonitorTimelineProvider.h"

namespace widget {

MonitorWidgetSnapshot MonitorTimelineProvider::record(const QDateTime& now) const
{
    const MonitorWidgetSnapshot record = MonitorWidgetSnapshot::load();
    if (record.isDatedAheadOf(now))
        m_seenAhead = record.updatedAt;
    if (record.hasLiveData() && record.updatedAt == m_seenAhead)
        return MonitorWidgetSnapshot::empty();
    return record;
}

MonitorTimelineEntry MonitorTimelineProvider::placeholder(const TimelineContext&) const
{
    return {m_clock.now(), MonitorWidgetSnapshot::placeholder()};
}

void MonitorTimelineProvider::getSnapshot(const TimelineContext& context,
    const std::function<void(MonitorTimelineEntry)>& completion) const
{
    const QDateTime now = m_clock.now();
    completion({now, context.isPreview ? MonitorWidgetSnapshot::placeholder()
                                       : record(now).shownAt(now, m_clock.calendar())});
}

void MonitorTimelineProvider::getTimeline(const TimelineContext&,
    const std::function<void(MonitorTimeline)>& completion) const
{
    const QDateTime date = m_clock.now();
    const WidgetCalendar calendar = m_clock.calendar();
    const MonitorWidgetSnapshot shown = record(date);
    QList<MonitorTimelineEntry> entries{{date, shown.shownAt(date, calendar)}};
    // A record changes at most four times: at the next day (and week), at the reset of each of
    // its two limits, and at the end of its ten minutes.
    for (QDateTime at = shown.nextChangeAfter(date, calendar); at.isValid() && entries.size() < 5;
         at = shown.nextChangeAfter(at, calendar))
        entries.append({at, shown.shownAt(at, calendar)});
    // The schedule is counted from the time after the read, as the host would see it.
    const QDateTime now = m_clock.now();
    QDateTime reloadAfter = now.addSecs(kReloadSeconds);
    if (!reloadAfter.isValid())
        reloadAfter = now;
    completion({entries, reloadAfter});
}

} // namespace widget
