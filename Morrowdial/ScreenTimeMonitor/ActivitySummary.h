#pragma once

#include "ScreenTimeMonitor/ActivityRecorder.h"

#include <QList>
#include <QTimeZone>

// The figures of one date interval: clipped spans, per-application totals, hour or day buckets
// and the longest run of continuous use. Pure; the calendar decides where hours and days fall.
struct ActivitySummary {
    struct AppTotal {
        ActivityApp app;
        double seconds = 0;
        friend bool operator==(const AppTotal&, const AppTotal&) = default;
    };
    struct Bucket {
        ActivityInstant start = 0;
        ActivityInstant end = 0;
        double seconds = 0;
        friend bool operator==(const Bucket&, const Bucket&) = default;
    };

    ActivitySummary(const QList<ActivitySpan>& spans, ActivityInstant intervalStart, ActivityInstant intervalEnd,
                    bool hourly, const QTimeZone& calendar);

    QList<ActivitySpan> spans;
    QList<AppTotal> apps;
    QList<Bucket> buckets;
    double longest = 0;

    double total() const;

    // The instant one hour or one calendar day after `from` in the zone; always later than `from`.
    static ActivityInstant nextBoundary(ActivityInstant from, bool hourly, const QTimeZone& calendar);
};

struct ActivityTimelineGroup {
    ActivityInstant start = 0;
    ActivityInstant end = 0;
    QList<ActivitySpan> spans; // latest first
    QList<ActivitySummary::AppTotal> apps;
    double total = 0;

    // One group per hour or day of the interval that holds any activity, newest first.
    static QList<ActivityTimelineGroup> make(const QList<ActivitySpan>& spans, ActivityInstant intervalStart,
                                             ActivityInstant intervalEnd, bool hourly, const QTimeZone& calendar);
};
