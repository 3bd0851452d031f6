// The merge of the external readers' sessions and the trend buckets.

#include "AgentUsage/AgentUsageCollector.h"

#include <QFileInfo>
#include <QTimeZone>

#include <algorithm>

AgentUsageCollector::BucketFrame AgentUsageCollector::bucketFrame(const QDateTime& start, int count,
                                                                  BucketComponent component) const
{
    BucketFrame frame;
    frame.component = component;
    if (count <= 0 || !start.isValid())
        return frame;
    frame.zero.reserve(count);
    // Bucket i begins i elapsed hours after the start, or i calendar days after it. On a 25-hour
    // day the last hour falls outside the 24 hourly buckets; on a 23-hour day the last bucket
    // lies in the next day and stays empty.
    frame.boundaries.reserve(std::size_t(count) + 1);
    for (int i = 0; i <= count; ++i) {
        const QDateTime at = component == BucketComponent::hour ? start.addSecs(qint64(i) * 3600) : addDays(start, i);
        if (!at.isValid())
            continue;
        frame.boundaries.push_back(at.toMSecsSinceEpoch());
        if (i < count)
            frame.zero.append(AgentUsageBucket(at.toUTC()));
    }
    // No end (or a missing bucket date): the zero buckets stay as they are.
    if (frame.boundaries.size() != std::size_t(count) + 1)
        frame.boundaries.clear();
    return frame;
}

void AgentUsageCollector::BucketFrame::add(std::int64_t date, const AgentTokenMetrics& metrics,
                                           QList<AgentUsageBucket>& buckets) const
{
    if (boundaries.empty() || date < boundaries.front() || date >= boundaries.back())
        return;
    qsizetype index;
    if (component == BucketComponent::hour) {
        index = qsizetype((date - boundaries.front()) / 3'600'000);
    } else {
        // The whole number of calendar days from the start: the last boundary at or before.
        index = qsizetype(std::upper_bound(boundaries.begin(), boundaries.end(), date) - boundaries.begin()) - 1;
    }
    if (index >= 0 && index < buckets.size())
        buckets[index].metrics += metrics;
}

QList<AgentUsageBucket> AgentUsageCollector::makeBuckets(const QList<AgentUsageEvent>& events,
                                                         const QDateTime& start, int count,
                                                         BucketComponent component) const
{
    const BucketFrame frame = bucketFrame(start, count, component);
    QList<AgentUsageBucket> buckets = frame.zero;
    for (const AgentUsageEvent& event : events)
        frame.add(event.date, event.metrics, buckets);
    return buckets;
}

AgentUsageCollector::ReaderTally AgentUsageCollector::collectAdapterSessions(
    const QList<AdapterUsageSession>& sessions, AgentLogProvider provider, const ScanFrame& frame) const
{
    const RangeStarts& starts = frame.starts;
    ReaderTally tally{AgentProviderUsage{provider.rawValue(), provider.title(), provider.symbol()}, {},
                      frame.zeroSeries(), {}};
    AgentProviderUsage& usage = tally.usage;
    const QString prefix = provider.rawValue() + QLatin1Char(':');
    const qint64 today = starts.today.toMSecsSinceEpoch();
    const qint64 week = starts.week.toMSecsSinceEpoch();
    const qint64 month = starts.month.toMSecsSinceEpoch();
    const qint64 earliest = starts.earliest().toMSecsSinceEpoch();

    for (const AdapterUsageSession& session : sessions) {
        const QDateTime lastActivity = session.lastActivity();
        const AgentTokenMetrics sessionMetrics = session.metrics();
        if (lastActivity.isValid()) {
            tally.sessions.append(AgentActivitySession{prefix + session.id, provider.rawValue(),
                                                       QFileInfo(session.id).completeBaseName(),
                                                       lastActivity.toUTC(), sessionMetrics.totalTokens});
        }
        AgentTokenMetrics inToday, inWeek, inMonth;
        bool anyToday = false, anyWeek = false, anyMonth = false;
        for (const AdapterUsageEvent& event : session.events) {
            if (!event.date.isValid())
                continue;
            const qint64 at = event.date.toMSecsSinceEpoch();
            AgentTokenMetrics tokens = event.metrics;
            tokens.sessionCount = 0;
            if (at >= today) {
                inToday += tokens;
                anyToday = true;
            }
            if (at >= week) {
                inWeek += tokens;
                anyWeek = true;
            }
            if (at >= month) {
                inMonth += tokens;
                anyMonth = true;
            }
            if (at >= earliest)
                frame.add(at, event.metrics, tally.series);
        }
        inToday.sessionCount = anyToday ? 1 : 0;
        inWeek.sessionCount = anyWeek ? 1 : 0;
        inMonth.sessionCount = anyMonth ? 1 : 0;
        usage.todayMetrics += inToday;
        usage.weekMetrics += inWeek;
        usage.monthMetrics += inMonth;

        if (lastActivity.isValid() && (!usage.lastActivity.isValid() || usage.lastActivity < lastActivity)) {
            usage.lastActivity = lastActivity.toUTC();
            usage.currentSessionMetrics = sessionMetrics;
            usage.currentSessionMetrics.sessionCount = session.events.isEmpty() ? 0 : 1;
        }
    }
    usage.isDetected = usage.lastActivity.isValid();
    return tally;
}
