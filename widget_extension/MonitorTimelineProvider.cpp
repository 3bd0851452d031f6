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
                                       : MonitorWidgetSnapshot::load().shownAt(now, m_clock.calendar())});
}

void MonitorTimelineProvider::getTimeline(const TimelineContext&,
    const std::function<void(MonitorTimeline)>& completion) const
{
    const QDateTime date = m_clock.now();
    const WidgetCalendar calendar = m_clock.calendar();
    const MonitorWidgetSnapshot record = MonitorWidgetSnapshot::load();
    QList<MonitorTimelineEntry> entries{{date, record.shownAt(date, calendar)}};
    // A record changes at most three times: when it is no longer too far ahead, at the next day
    // (and week), and at the end of its ten minutes.
    for (QDateTime at = record.nextChangeAfter(date, calendar); at.isValid() && entries.size() < 4;
         at = record.nextChangeAfter(at, calendar))
        entries.append({at, record.shownAt(at, calendar)});
    // The schedule is counted from the time after the read, as the host would see it.
    const QDateTime now = m_clock.now();
    QDateTime reloadAfter = now.addSecs(kReloadSeconds);
    if (!reloadAfter.isValid())
        reloadAfter = now;
    completion({entries, reloadAfter});
}

} // namespace widget
