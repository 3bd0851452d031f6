#include "ScreenTimeMonitor/ActivitySummary.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace {

const ActivityApp A{QStringLiteral("a.app"), QStringLiteral("A")};
const ActivityApp B{QStringLiteral("b.app"), QStringLiteral("B")};
const QTimeZone Berlin(QByteArrayLiteral("Europe/Berlin"));

// Seconds since 2001 of a local wall time in Berlin.
ActivityInstant local(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0)
{
    const QDateTime dt(QDate(y, m, d), QTime(hh, mm, ss), Berlin);
    return static_cast<double>(dt.toMSecsSinceEpoch()) / 1000.0 - kActivityEpochOffset;
}

// An ordinary day: 2026-03-10 in Berlin.
ActivityInstant day(int hh, int mm = 0)
{
    return local(2026, 3, 10, hh, mm);
}

const ActivityInstant kDayStart = day(0);
const ActivityInstant kDayEnd = local(2026, 3, 11);

TEST(ActivitySummary, ClipsASpanAcrossMidnightIntoEachDay)
{
    const QList<ActivitySpan> spans{ActivitySpan{local(2026, 3, 10, 23, 50), local(2026, 3, 11, 0, 10), A}};
    const ActivitySummary first(spans, kDayStart, kDayEnd, true, Berlin);
    const ActivitySummary second(spans, kDayEnd, local(2026, 3, 12), true, Berlin);
    ASSERT_EQ(first.spans.size(), 1);
    EXPECT_EQ(first.spans.first().end, kDayEnd);
    EXPECT_DOUBLE_EQ(first.total(), 600);
    EXPECT_DOUBLE_EQ(first.buckets.last().seconds, 600);
    ASSERT_EQ(second.spans.size(), 1);
    EXPECT_EQ(second.spans.first().start, kDayEnd);
    EXPECT_DOUBLE_EQ(second.total(), 600);
    EXPECT_DOUBLE_EQ(second.buckets.first().seconds, 600);
}

TEST(ActivitySummary, DropsSpansThatOnlyTouchTheInterval)
{
    const QList<ActivitySpan> spans{ActivitySpan{day(0) - 60, day(0), A}, ActivitySpan{kDayEnd, kDayEnd + 60, B}};
    const ActivitySummary summary(spans, kDayStart, kDayEnd, true, Berlin);
    EXPECT_TRUE(summary.spans.isEmpty());
    EXPECT_TRUE(summary.apps.isEmpty());
}

TEST(ActivitySummary, SpanAcrossAnHourCountsInBothBucketsAndGroups)
{
    const QList<ActivitySpan> spans{ActivitySpan{day(9, 50), day(10, 20), A}};
    const ActivitySummary summary(spans, kDayStart, kDayEnd, true, Berlin);
    ASSERT_EQ(summary.buckets.size(), 24);
    EXPECT_DOUBLE_EQ(summary.buckets[9].seconds, 600);
    EXPECT_DOUBLE_EQ(summary.buckets[10].seconds, 1200);

    const auto groups = ActivityTimelineGroup::make(spans, kDayStart, kDayEnd, true, Berlin);
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups[0].start, day(10));
    EXPECT_EQ(groups[0].spans, (QList<ActivitySpan>{ActivitySpan{day(10), day(10, 20), A}}));
    EXPECT_EQ(groups[1].start, day(9));
    EXPECT_EQ(groups[1].spans, (QList<ActivitySpan>{ActivitySpan{day(9, 50), day(10), A}}));
}

TEST(ActivitySummary, TotalsRankingLongestRunAndGroups)
{
    const QList<ActivitySpan> spans{ActivitySpan{day(10), day(10, 30), A}, ActivitySpan{day(10, 30), day(10, 45), B},
                                    ActivitySpan{day(11), day(11, 5), A}};
    const ActivitySummary summary(spans, kDayStart, kDayEnd, true, Berlin);
    ASSERT_EQ(summary.apps.size(), 2);
    EXPECT_EQ(summary.apps[0], (ActivitySummary::AppTotal{A, 2100}));
    EXPECT_EQ(summary.apps[1], (ActivitySummary::AppTotal{B, 900}));
    EXPECT_DOUBLE_EQ(summary.longest, 2700);
    EXPECT_DOUBLE_EQ(summary.total(), 3000);

    const auto groups = ActivityTimelineGroup::make(spans, kDayStart, kDayEnd, true, Berlin);
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups[0].start, day(11));
    EXPECT_EQ(groups[0].apps, (QList<ActivitySummary::AppTotal>{{A, 300}}));
    EXPECT_EQ(groups[1].start, day(10));
    EXPECT_EQ(groups[1].apps, (QList<ActivitySummary::AppTotal>{{A, 1800}, {B, 900}}));
    EXPECT_DOUBLE_EQ(groups[1].total, 2700);
    ASSERT_EQ(groups[1].spans.size(), 2);
    EXPECT_EQ(groups[1].spans[0].app, B);
    EXPECT_EQ(groups[1].spans[1].app, A);
}

TEST(ActivitySummary, RunContinuesAcrossGapsUnderAMillisecondOnly)
{
    const ActivityInstant t = day(12);
    const ActivitySummary joined({ActivitySpan{t, t + 10, A}, ActivitySpan{t + 10.0005, t + 20, B}}, kDayStart, kDayEnd,
                                 true, Berlin);
    EXPECT_NEAR(joined.longest, 19.9995, 1e-6);
    const ActivitySummary split({ActivitySpan{t, t + 10, A}, ActivitySpan{t + 10.002, t + 20, B}}, kDayStart, kDayEnd, true,
                                Berlin);
    EXPECT_NEAR(split.longest, 10, 1e-6);
}

TEST(ActivitySummary, EqualTotalsAreOrderedById)
{
    const ActivityApp zeta{QStringLiteral("a.zeta"), QStringLiteral("Zeta")};
    const ActivityApp alpha{QStringLiteral("b.alpha"), QStringLiteral("Alpha")};
    const ActivitySummary summary({ActivitySpan{day(1), day(2), alpha}, ActivitySpan{day(3), day(4), zeta}}, kDayStart,
                                  kDayEnd, true, Berlin);
    ASSERT_EQ(summary.apps.size(), 2);
    EXPECT_EQ(summary.apps[0].app, zeta);
    EXPECT_EQ(summary.apps[1].app, alpha);
}

TEST(ActivitySummary, RenamedAppIsOneEntryNamedByItsLastSpan)
{
    const ActivityApp renamed{A.id, QStringLiteral("A Pro")};
    const ActivitySummary summary({ActivitySpan{day(1), day(2), A}, ActivitySpan{day(3), day(3, 30), renamed}}, kDayStart,
                                  kDayEnd, true, Berlin);
    ASSERT_EQ(summary.apps.size(), 1);
    EXPECT_EQ(summary.apps[0], (ActivitySummary::AppTotal{renamed, 5400}));
}

struct BucketCase {
    const char* name;
    ActivityInstant start;
    ActivityInstant end;
    bool hourly;
    qsizetype count;
    double lastLength;
};

class Buckets : public ::testing::TestWithParam<BucketCase> {};

TEST_P(Buckets, CoverTheIntervalOnTheCalendar)
{
    const BucketCase& tc = GetParam();
    const ActivitySummary summary({}, tc.start, tc.end, tc.hourly, Berlin);
    ASSERT_EQ(summary.buckets.size(), tc.count);
    EXPECT_EQ(summary.longest, 0);
    EXPECT_EQ(summary.total(), 0);
    if (tc.count == 0)
        return;
    EXPECT_EQ(summary.buckets.first().start, tc.start);
    EXPECT_EQ(summary.buckets.last().end, tc.end);
    for (qsizetype i = 1; i < summary.buckets.size(); ++i)
        EXPECT_EQ(summary.buckets[i].start, summary.buckets[i - 1].end);
    EXPECT_DOUBLE_EQ(summary.buckets.last().end - summary.buckets.last().start, tc.lastLength);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Buckets,
    ::testing::Values(BucketCase{"OrdinaryDayHourly", kDayStart, kDayEnd, true, 24, 3600},
                      BucketCase{"SpringForwardDayHasTwentyThreeHours", local(2026, 3, 29), local(2026, 3, 30), true, 23, 3600},
                      BucketCase{"FallBackDayHasTwentyFiveHours", local(2026, 10, 25), local(2026, 10, 26), true, 25, 3600},
                      BucketCase{"WeekOfDaysAcrossSpringForward", local(2026, 3, 26), local(2026, 4, 2), false, 7, 86400},
                      BucketCase{"MorningUntilTenThirty", kDayStart, day(10, 30), true, 11, 1800},
                      BucketCase{"EmptyInterval", kDayStart, kDayStart, true, 0, 0},
                      BucketCase{"EndBeforeStart", kDayEnd, kDayStart, false, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ActivitySummary, DailyBucketsEndAtLocalMidnightAcrossDaylightSaving)
{
    const ActivitySummary summary({}, local(2026, 3, 26), local(2026, 4, 2), false, Berlin);
    ASSERT_EQ(summary.buckets.size(), 7);
    for (int i = 0; i < 7; ++i) {
        const QDate next = QDate(2026, 3, 27).addDays(i);
        EXPECT_EQ(summary.buckets[i].end, local(next.year(), next.month(), next.day())) << i;
    }
    // 29 March is 23 hours long in Berlin.
    EXPECT_DOUBLE_EQ(summary.buckets[3].end - summary.buckets[3].start, 82800);
}

TEST(ActivitySummary, UnsortedInputKeepsOrderWhileTimelineSorts)
{
    const QList<ActivitySpan> spans{ActivitySpan{day(11), day(11, 10), A}, ActivitySpan{day(10), day(10, 20), B},
                                    ActivitySpan{day(10, 20), day(10, 30), A}};
    const ActivitySummary summary(spans, kDayStart, kDayEnd, true, Berlin);
    EXPECT_EQ(summary.spans, spans);
    // In input order the touching B and A spans form one 30-minute run.
    EXPECT_DOUBLE_EQ(summary.longest, 1800);
    const auto groups = ActivityTimelineGroup::make(spans, kDayStart, kDayEnd, true, Berlin);
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups[1].spans.first().start, day(10, 20)) << "latest first within the group";
}

TEST(ActivitySummary, DayWithoutSpansHasNoGroups)
{
    EXPECT_TRUE(ActivityTimelineGroup::make({}, kDayStart, kDayEnd, true, Berlin).isEmpty());
}

} // namespace
