#include "ScreenTimeMonitor/ActivitySummary.h"

#include <QDateTime>
#include <QHash>

#include <algorithm>
#include <cmath>

ActivityInstant ActivitySummary::nextBoundary(ActivityInstant from, bool hourly, const QTimeZone& calendar)
{
    const double fallback = hourly ? 3600.0 : 86400.0;
    if (hourly || !std::isfinite(from))
        return from + fallback;
    // The step is measured in whole milliseconds of the zone's calendar and added to the exact
    // instant, so a cursor with a fraction of a millisecond keeps it.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(
        static_cast<qint64>(std::floor((from + kActivityEpochOffset) * 1000.0)), calendar);
    const QDateTime next = at.addDays(1);
    if (!at.isValid() || !next.isValid())
        return from + fallback;
    const double step = static_cast<double>(at.msecsTo(next)) / 1000.0;
    // A calendar that cannot step forward must not stall the walk.
    return step > 0 ? from + step : from + fallback;
}

ActivitySummary::ActivitySummary(const QList<ActivitySpan>& input, ActivityInstant intervalStart,
                                 ActivityInstant intervalEnd, bool hourly, const QTimeZone& calendar)
{
    for (const ActivitySpan& span : input) {
        const ActivityInstant s = std::max(span.start, intervalStart);
        const ActivityInstant e = std::min(span.end, intervalEnd);
        if (e > s)
            spans.append(ActivitySpan{s, e, span.app});
    }

    QHash<QString, AppTotal> table;
    double run = 0;
    std::optional<ActivityInstant> previousEnd;
    for (const ActivitySpan& span : spans) {
        AppTotal& entry = table[span.app.id];
        entry.seconds += span.duration();
        entry.app = span.app;

        if (!previousEnd || std::fabs(span.start - *previousEnd) >= 0.001)
            run = span.duration();
        else
            run += span.duration();
        longest = std::max(longest, run);
        previousEnd = span.end;
    }

    apps = table.values();
    std::stable_sort(apps.begin(), apps.end(), [](const AppTotal& a, const AppTotal& b) {
        if (a.seconds != b.seconds)
            return a.seconds > b.seconds;
        // QString compares UTF-16 units; through UCS-4 the order is that of code points.
        return a.app.id.toUcs4() < b.app.id.toUcs4();
    });

    if (intervalStart < intervalEnd && std::isfinite(intervalStart) && std::isfinite(intervalEnd)) {
        ActivityInstant cursor = intervalStart;
        while (cursor < intervalEnd) {
            const ActivityInstant next = nextBoundary(cursor, hourly, calendar);
            const ActivityInstant bucketEnd = std::min(next, intervalEnd);
            double seconds = 0;
            for (const ActivitySpan& span : spans)
                seconds += std::max(0.0, std::min(bucketEnd, span.end) - std::max(cursor, span.start));
            buckets.append(Bucket{cursor, bucketEnd, seconds});
            cursor = bucketEnd;
        }
    }
}

double ActivitySummary::total() const
{
    double sum = 0;
    for (const AppTotal& app : apps)
        sum += app.seconds;
    return sum;
}

QList<ActivityTimelineGroup> ActivityTimelineGroup::make(const QList<ActivitySpan>& input, ActivityInstant intervalStart,
                                                         ActivityInstant intervalEnd, bool hourly, const QTimeZone& calendar)
{
    QList<ActivitySpan> sorted = input;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ActivitySpan& a, const ActivitySpan& b) { return a.start < b.start; });
    const ActivitySummary whole(sorted, intervalStart, intervalEnd, hourly, calendar);

    QList<ActivityTimelineGroup> groups;
    for (auto bucket = whole.buckets.crbegin(); bucket != whole.buckets.crend(); ++bucket) {
        if (!(bucket->seconds > 0))
            continue;
        const ActivitySummary part(sorted, bucket->start, bucket->end, hourly, calendar);
        ActivityTimelineGroup group;
        group.start = bucket->start;
        group.end = bucket->end;
        group.spans = QList<ActivitySpan>(part.spans.crbegin(), part.spans.crend());
        group.apps = part.apps;
        group.total = part.total();
        groups.append(group);
    }
    return groups;
}
