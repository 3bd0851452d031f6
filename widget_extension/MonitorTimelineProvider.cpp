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
    completion({now, context.isPreview ? MonitorWidgetSnapshot::placeholder() : MonitorWidgetSnapshot::load()});
}

void MonitorTimelineProvider::getTimeline(const TimelineContext&,
    const std::function<void(MonitorTimeline)>& completion) const
{
    MonitorTimelineEntry entry{m_clock.now(), MonitorWidgetSnapshot::load()};
    // The schedule is counted from the time after the read, as the host would see it.
    const QDateTime now = m_clock.now();
    QDateTime reloadAfter = now.addSecs(kReloadSeconds);
    if (!reloadAfter.isValid())
        reloadAfter = now;
    completion({{entry}, reloadAfter});
}

} // namespace widget
