#include "ScreenTimeMonitor/ActivityRecorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double T = 800'000'000.0;
const ActivityApp A{QStringLiteral("org.example.A"), QStringLiteral("A")};
const ActivityApp B{QStringLiteral("org.example.B"), QStringLiteral("B")};
const double NaN = std::numeric_limits<double>::quiet_NaN();

ActivityRecorder::Sample at(double offset, double idle, std::optional<ActivityApp> app = A, bool available = true,
                            double uptimeOffset = NAN)
{
    const double uptime = std::isnan(uptimeOffset) ? 1000 + offset : 1000 + uptimeOffset;
    return ActivityRecorder::Sample{T + offset, uptime, idle, std::move(app), available};
}

struct Piece {
    double start;
    double end;
    ActivityApp app;
};

QList<ActivitySpan> spans(std::initializer_list<Piece> pieces)
{
    QList<ActivitySpan> list;
    for (const Piece& p : pieces)
        list.append(ActivitySpan{T + p.start, T + p.end, p.app});
    return list;
}

struct IntervalCase {
    const char* name;
    ActivityRecorder::Sample p;
    ActivityRecorder::Sample c;
    QList<ActivitySpan> expected;
};

class CountingAnInterval : public ::testing::TestWithParam<IntervalCase> {};

TEST_P(CountingAnInterval, AddsExactlyTheExpectedPieces)
{
    const IntervalCase& tc = GetParam();
    ActivityRecorder recorder;
    recorder.sample(tc.p);
    recorder.sample(tc.c);
    EXPECT_EQ(recorder.spans(), tc.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CountingAnInterval,
    ::testing::Values(
        IntervalCase{"SteadyUse", at(0, 2), at(1, 0.5), spans({{0, 1, A}})},
        IntervalCase{"ReachingTheIdleLimit", at(0, 59.5), at(1, 60.5), spans({{0, 0.5, A}})},
        IntervalCase{"PastTheIdleLimitNothing", at(0, 60.5), at(1, 61.5), {}},
        IntervalCase{"ComingBackAfterAPause", at(0, 120), at(1, 0.3), spans({{0.7, 1, A}})},
        IntervalCase{"InputWithinTheLimitCountsOnce", at(0, 30), at(1, 0.2), spans({{0, 1, A}})},
        IntervalCase{"SwitchCountsForTheEarlierApp", at(0, 1, A), at(1, 0, B), spans({{0, 1, A}})},
        IntervalCase{"PreviousAppMissing", at(0, 1, std::nullopt), at(1, 0, A), {}},
        IntervalCase{"CurrentAppMissing", at(0, 1, A), at(1, 0, std::nullopt), spans({{0, 1, A}})},
        IntervalCase{"GapOfExactlyFiveCounts", at(0, 1), at(5, 0), spans({{0, 5, A}})},
        IntervalCase{"GapOverFiveNothing", at(0, 1), at(5.01, 0), {}},
        IntervalCase{"UptimeStandsStill", at(0, 1, A, true, 0), at(1, 0, A, true, 0), {}},
        IntervalCase{"UptimeBackwards", at(0, 1, A, true, 0), at(1, 0, A, true, -1), {}},
        IntervalCase{"Sleep", at(0, 1, A, true, 0), at(600, 0, A, true, 3), {}},
        IntervalCase{"ClockSetForwardAnHour", at(0, 1, A, true, 0), at(3601, 0, A, true, 1), {}},
        IntervalCase{"ClockOffByAQuarterSecond", at(0, 1, A, true, 0), at(1.25, 0, A, true, 1), {}},
        IntervalCase{"ClockOffByLessThanAQuarter", at(0, 1, A, true, 0), at(1.2, 0, A, true, 1), spans({{0, 1.2, A}})},
        IntervalCase{"PreviousUnavailable", at(0, 1, A, false), at(1, 0), {}},
        IntervalCase{"CurrentUnavailable", at(0, 1), at(1, 0, A, false), {}},
        IntervalCase{"NegativeIdleBefore", at(0, -1), at(1, 0), {}},
        IntervalCase{"NegativeIdleAfter", at(0, 1), at(1, -1), {}},
        IntervalCase{"NaNIdleBefore", at(0, NaN), at(1, 0), {}},
        IntervalCase{"NaNIdleAfter", at(0, 1), at(1, NaN), {}},
        IntervalCase{"NegativeZeroIdleCounts", at(0, -0.0), at(1, -0.0), spans({{0, 1, A}})},
        IntervalCase{"NaNUptime", ActivityRecorder::Sample{T, NaN, 1, A, true}, at(1, 0), {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ActivityRecorder, FirstSampleAfterEachCutCountsNothing)
{
    ActivityRecorder recorder;
    recorder.sample(at(0, 0));
    recorder.sample(at(1, 0));
    ASSERT_EQ(recorder.spans(), spans({{0, 1, A}}));

    recorder.resetBoundary();
    recorder.sample(at(2, 0));
    EXPECT_EQ(recorder.spans(), spans({{0, 1, A}})) << "after resetBoundary";
    recorder.sample(at(3, 0));
    EXPECT_EQ(recorder.spans(), spans({{0, 1, A}, {2, 3, A}}));

    ASSERT_FALSE(recorder.restore(spans({{0, 1, A}})));
    recorder.sample(at(10, 0));
    EXPECT_EQ(recorder.spans(), spans({{0, 1, A}})) << "after restore";

    recorder.clear();
    recorder.sample(at(11, 0));
    EXPECT_TRUE(recorder.spans().isEmpty()) << "after clear";
}

TEST(ActivityRecorder, StopsCountingSixtySecondsAfterTheLastInput)
{
    ActivityRecorder recorder;
    for (int i = 0; i <= 120; ++i)
        recorder.sample(at(i, i));
    ASSERT_EQ(recorder.spans().size(), 1);
    EXPECT_DOUBLE_EQ(recorder.spans().first().duration(), 60.0);
}

TEST(ActivityRecorder, RejectedIntervalKeepsTheChainFromTheNewSample)
{
    ActivityRecorder recorder;
    recorder.sample(at(0, 0));
    recorder.sample(at(10, 0)); // gap too long
    recorder.sample(at(11, 0));
    EXPECT_EQ(recorder.spans(), spans({{10, 11, A}}));
}

// Appending, driven through steady one-second samples and input that resumes mid-interval.
TEST(ActivityRecorder, MergesTouchingPiecesOfTheSameApp)
{
    ActivityRecorder recorder;
    recorder.sample(at(0, 0));
    recorder.sample(at(1, 0));
    recorder.sample(at(2, 0));
    EXPECT_EQ(recorder.spans(), spans({{0, 2, A}}));

    // A gap under 1 ms is absorbed; 2 ms starts another span.
    ActivityRecorder gaps;
    ASSERT_FALSE(gaps.restore(spans({{0, 2, A}})));
    gaps.sample(at(2.0005, 0));
    gaps.sample(at(3, 0));
    EXPECT_EQ(gaps.spans(), spans({{0, 3, A}}));
    gaps.resetBoundary();
    gaps.sample(at(3.002, 0));
    gaps.sample(at(4, 0));
    EXPECT_EQ(gaps.spans(), spans({{0, 3, A}, {3.002, 4, A}}));
}

TEST(ActivityRecorder, NewPieceNeverReachesBackIntoTheLastSpan)
{
    ActivityRecorder recorder;
    ASSERT_FALSE(recorder.restore(spans({{3, 4, A}})));
    recorder.sample(at(3.5, 0, B, true, 0));
    recorder.sample(at(4.5, 0, B, true, 1));
    EXPECT_EQ(recorder.spans(), spans({{3, 4, A}, {4, 4.5, B}}));

    ActivityRecorder inside;
    ASSERT_FALSE(inside.restore(spans({{3, 4, A}})));
    inside.sample(at(3.5, 0, B, true, 0));
    inside.sample(at(3.9, 0, B, true, 0.4));
    EXPECT_EQ(inside.spans(), spans({{3, 4, A}}));
}

TEST(ActivityRecorder, RenamedAppStartsANewSpanEvenWhenTouching)
{
    const ActivityApp renamed{A.id, QStringLiteral("A 2")};
    ActivityRecorder recorder;
    recorder.sample(at(0, 0, A));
    recorder.sample(at(1, 0, renamed));
    recorder.sample(at(2, 0, renamed));
    EXPECT_EQ(recorder.spans(), spans({{0, 1, A}, {1, 2, renamed}}));
}

struct RestoreCase {
    const char* name;
    QList<ActivitySpan> list;
    bool accepted;
};

class Restoring : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(Restoring, AcceptsOnlyOrderedNonEmptySpans)
{
    const RestoreCase& tc = GetParam();
    ActivityRecorder recorder;
    const QList<ActivitySpan> old = spans({{-100, -90, B}});
    ASSERT_FALSE(recorder.restore(old));
    const auto error = recorder.restore(tc.list);
    if (tc.accepted) {
        EXPECT_FALSE(error);
        EXPECT_EQ(recorder.spans(), tc.list) << "taken unchanged and unmerged";
    } else {
        EXPECT_EQ(error, ActivityStorageError::invalidData);
        EXPECT_EQ(recorder.spans(), old);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Restoring,
    ::testing::Values(RestoreCase{"Empty", {}, true},
                      RestoreCase{"TouchingSameAppStaysTwo", spans({{0, 1, A}, {1, 2, A}}), true},
                      RestoreCase{"Overlap", spans({{0, 1, A}, {0.999, 2, B}}), false},
                      RestoreCase{"OutOfOrder", spans({{5, 6, A}, {0, 1, B}}), false},
                      RestoreCase{"ZeroLength", spans({{1, 1, A}}), false},
                      RestoreCase{"EndsBeforeStart", spans({{2, 1, A}}), false},
                      RestoreCase{"InfiniteEnd", {ActivitySpan{T, INFINITY, A}}, false},
                      RestoreCase{"NaNStart", {ActivitySpan{NAN, T, A}}, false},
                      RestoreCase{"EmptyId", spans({{0, 1, ActivityApp{QString(), QStringLiteral("A")}}}), false},
                      RestoreCase{"EmptyName", spans({{0, 1, ActivityApp{QStringLiteral("a"), QString()}}}), false}),
    [](const auto& info) { return std::string(info.param.name); });

struct PruneCase {
    double cutoff;
    QList<ActivitySpan> expected;
};

class Pruning : public ::testing::TestWithParam<PruneCase> {};

TEST_P(Pruning, DropsWhatEndsByTheCutoffAndClipsTheFirst)
{
    ActivityRecorder recorder;
    ASSERT_FALSE(recorder.restore(spans({{0, 10, A}, {10, 20, B}, {20, 30, A}})));
    recorder.prune(T + GetParam().cutoff);
    EXPECT_EQ(recorder.spans(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, Pruning,
                         ::testing::Values(PruneCase{15, spans({{15, 20, B}, {20, 30, A}})},
                                           PruneCase{20, spans({{20, 30, A}})}, PruneCase{30, {}},
                                           PruneCase{5, spans({{5, 10, A}, {10, 20, B}, {20, 30, A}})}));

TEST(ActivityRecorder, TruncateCutsAtTheInstant)
{
    ActivityRecorder recorder;
    ASSERT_FALSE(recorder.restore(spans({{0, 10, A}, {10, 20, B}, {20, 30, A}})));
    recorder.truncate(T + 15);
    EXPECT_EQ(recorder.spans(), spans({{0, 10, A}, {10, 15, B}}));
    recorder.truncate(T + 10);
    EXPECT_EQ(recorder.spans(), spans({{0, 10, A}}));
}

} // namespace
