// The merge of the readers' sessions and the trend buckets.

#include "AgentUsage/AgentUsageCollector.h"

#include "AgentUsage/CodexRolloutReader.h"

#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <algorithm>
#include <limits>
#include <optional>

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

namespace {

AgentTokenMetrics withoutSessions(AgentTokenMetrics metrics)
{
    metrics.sessionCount = 0;
    return metrics;
}

// A Codex session's sums where none of its increments takes anything off: then they add up alike
// in any order, and neither their sort nor the running totals after each are needed. None where
// one does, or where a counter's sum reaches its limit, as the order of the additions shows then.
struct SessionSums {
    std::int64_t latest = 0;
    AgentTokenMetrics total;
    AgentTokenMetrics since[3];
};
std::optional<SessionSums> summedInAnyOrder(const CodexRolloutReader::Session& session, const std::int64_t (&rangeStart)[3])
{
    SessionSums sums;
    sums.latest = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t AgentTokenMetrics::*counters[] = {&AgentTokenMetrics::totalTokens, &AgentTokenMetrics::inputTokens,
                                                             &AgentTokenMetrics::outputTokens, &AgentTokenMetrics::cachedTokens};
    const bool inAnyOrder = CodexRolloutReader::forEachIncrement(session, [&](const CodexRolloutReader::Increment& increment) {
        for (const auto counter : counters) {
            const std::int64_t amount = increment.amount.*counter;
            if (amount < 0 || __builtin_add_overflow(sums.total.*counter, amount, &(sums.total.*counter)))
                return false;
            for (int r = 0; r < 3; ++r) {
                if (increment.date >= rangeStart[r])
                    sums.since[r].*counter += amount;
            }
        }
        sums.latest = std::max(sums.latest, increment.date);
        return true;
    });
    return inAnyOrder ? std::optional(sums) : std::nullopt;
}

} // namespace

AgentUsageCollector::ReaderTally AgentUsageCollector::collectCodex(const QString& sessions, const QString& archive,
                                                                   const ScanFrame& frame)
{
    const CodexRolloutReader::Scan scan = m_codex->read({sessions, archive}, frame.starts);
    m_listingCapped = scan.capped;
    if (scan.unchanged && m_codexTally)
        return *m_codexTally;

    const AgentLogProvider provider = AgentLogProvider::codex;
    const RangeStarts& starts = frame.starts;
    const std::int64_t rangeStart[3] = {starts.today.toMSecsSinceEpoch(), starts.week.toMSecsSinceEpoch(),
                                        starts.month.toMSecsSinceEpoch()};
    const std::int64_t eventsFrom = starts.earliest().toMSecsSinceEpoch();
    ReaderTally tally{AgentProviderUsage{provider.rawValue(), provider.title(), provider.symbol()}, {},
                      frame.zeroSeries(), {}};
    AgentTokenMetrics ranges[3];
    AgentTokenMetrics current;
    std::optional<std::int64_t> lastActivity;
    std::vector<CodexRolloutReader::Increment> increments;
    std::vector<CodexRolloutReader::CodexPoint> points;
    QList<AgentUsageEvent> events;
    for (const CodexRolloutReader::Session& session : scan.sessions) {
        std::int64_t latest = 0;
        AgentTokenMetrics total;
        AgentTokenMetrics used[3];
        if (const std::optional<SessionSums> sums = summedInAnyOrder(session, rangeStart)) {
            latest = sums->latest;
            total = sums->total;
            for (int r = 0; r < 3; ++r)
                used[r] = session.day >= rangeStart[r] ? total : sums->since[r];
            CodexRolloutReader::forEachIncrement(session, [&](const CodexRolloutReader::Increment& increment) {
                if (increment.date >= eventsFrom)
                    frame.add(increment.date, withoutSessions(increment.amount), tally.series);
                return true;
            });
        } else {
            // The session's own totals after each increment, in the order of their times: a range
            // holds what came since it began, a counter that went back taking off what it lost,
            // and each bucket what came in it.
            increments.clear();
            CodexRolloutReader::forEachIncrement(session, [&](const CodexRolloutReader::Increment& increment) {
                increments.push_back(increment);
                return true;
            });
            std::stable_sort(increments.begin(), increments.end(),
                             [](const auto& a, const auto& b) { return a.date < b.date; });
            points.clear();
            AgentTokenMetrics running;
            for (const CodexRolloutReader::Increment& increment : increments) {
                running += increment.amount;
                points.push_back({increment.date, running});
            }
            latest = points.back().date;
            total = running.subtracting(AgentTokenMetrics::zero());
            for (int r = 0; r < 3; ++r)
                used[r] = session.day >= rangeStart[r] ? total : CodexRolloutReader::delta(points, rangeStart[r]);
            events.clear();
            CodexRolloutReader::codexEvents(points, eventsFrom, events);
            for (const AgentUsageEvent& event : std::as_const(events))
                frame.add(event.date, event.metrics, tally.series);
        }

        const QString path = QFile::decodeName(QByteArray::fromStdString(session.path));
        const QString name = path.section(QLatin1Char('/'), -1);
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        tally.sessions.append(AgentActivitySession{QStringLiteral("codex:") + path, provider.rawValue(),
                                                   dot > 0 ? name.left(dot) : name,
                                                   QDateTime::fromMSecsSinceEpoch(latest, QTimeZone::utc()),
                                                   total.totalTokens});

        // A session begun in a range lies in it whole.
        for (int r = 0; r < 3; ++r) {
            used[r].sessionCount = used[r].totalTokens > 0 ? 1 : 0;
            ranges[r] += used[r];
        }

        // On equal times the file listed first, the more recently modified, stays current.
        if (!lastActivity || latest > *lastActivity) {
            lastActivity = latest;
            current = total.countingSessionWhenUsed();
        }
    }

    tally.usage = AgentProviderUsage{provider.rawValue(), provider.title(), provider.symbol(), ranges[0], ranges[1],
                                     ranges[2], current, lastActivity.has_value()};
    if (lastActivity)
        tally.usage.lastActivity = QDateTime::fromMSecsSinceEpoch(*lastActivity, QTimeZone::utc());
    const CodexRolloutReader::CodexLimits& limits = scan.limits;
    tally.limits.primaryUsed = limits.primaryUsed;
    tally.limits.weeklyUsed = limits.weeklyUsed;
    if (limits.primaryResetAt)
        tally.limits.primaryResetAt = QDateTime::fromMSecsSinceEpoch(*limits.primaryResetAt, QTimeZone::utc());
    if (limits.weeklyResetAt)
        tally.limits.weeklyResetAt = QDateTime::fromMSecsSinceEpoch(*limits.weeklyResetAt, QTimeZone::utc());
    m_codexTally = scan.complete ? std::optional(tally) : std::nullopt;
    return tally;
}
