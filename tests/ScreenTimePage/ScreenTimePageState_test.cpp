#include "ScreenTimeMonitor/Page/ScreenTimePageState.h"

#include "PageFixture.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

QList<double> starts(const QList<ActivitySpan>& spans)
{
    QList<double> result;
    for (const ActivitySpan& span : spans)
        result << span.start;
    return result;
}

TEST(ScreenTimePageState, StartsOnTodayWithNothingSelectedAndAnEmptySummary)
{
    StateRig rig;
    rig.spans = {{rig.at(QDate(2026, 3, 10), QTime(9, 0)), rig.at(QDate(2026, 3, 10), QTime(9, 30)), app("a")}};
    ScreenTimePageState state(nullptr, rig.environment());
    EXPECT_FALSE(state.weekly());
    EXPECT_EQ(state.day(), rig.now);
    EXPECT_FALSE(state.selectedBucket());
    EXPECT_FALSE(state.selectedApp());
    EXPECT_FALSE(state.showAllApps());
    EXPECT_FALSE(state.detailSnapshot());
    EXPECT_TRUE(state.detailSearch().isEmpty());
    EXPECT_TRUE(state.appSearch().isEmpty());
    EXPECT_EQ(state.detailPage(), 0);
    EXPECT_FALSE(state.confirmClear());
    EXPECT_FALSE(state.showCalendar());
    // Empty until refreshed, even though spans exist.
    EXPECT_TRUE(state.summary().spans.isEmpty());
    EXPECT_TRUE(state.summary().apps.isEmpty());
    EXPECT_EQ(state.summary().total(), 0);
    state.refreshSummary();
    EXPECT_EQ(state.summary().total(), 1800);
}

TEST(ScreenTimePageState, NoSpansGiveAnEmptySummaryAndTimelineOverWholeBuckets)
{
    StateRig rig;
    ScreenTimePageState state(nullptr, rig.environment());
    for (bool weekly : {false, true}) {
        state.setWeekly(weekly);
        state.refreshSummary();
        EXPECT_TRUE(state.summary().apps.isEmpty());
        EXPECT_EQ(state.summary().total(), 0);
        EXPECT_EQ(state.summary().buckets.size(), weekly ? 7 : 24);
        EXPECT_TRUE(state.timeline().isEmpty());
    }
}

struct IntervalCase {
    const char* name;
    QDate day;
    bool weekly;
    QDate expectedStart;
    QDate expectedEnd;
    double hours;
};

TEST(ScreenTimePageState, IntervalCountsCalendarDaysAcrossDaylightSavingChanges)
{
    // Berlin: clocks go forward on 29 March 2026 and back on 25 October 2026.
    const IntervalCase cases[] = {
        {"ordinary day", QDate(2026, 3, 10), false, QDate(2026, 3, 10), QDate(2026, 3, 11), 24},
        {"spring forward", QDate(2026, 3, 29), false, QDate(2026, 3, 29), QDate(2026, 3, 30), 23},
        {"fall back", QDate(2026, 10, 25), false, QDate(2026, 10, 25), QDate(2026, 10, 26), 25},
        {"week with spring forward", QDate(2026, 4, 1), true, QDate(2026, 3, 26), QDate(2026, 4, 2), 7 * 24 - 1},
        {"week with fall back", QDate(2026, 10, 27), true, QDate(2026, 10, 21), QDate(2026, 10, 28), 7 * 24 + 1},
    };
    for (const IntervalCase& c : cases) {
        StateRig rig;
        rig.now = rig.at(c.day, QTime(13, 0));
        ScreenTimePageState state(nullptr, rig.environment());
        state.setDay(rig.at(c.day, QTime(0, 30)));
        state.setWeekly(c.weekly);
        const auto [start, end] = state.interval();
        EXPECT_EQ(start, rig.at(c.expectedStart, QTime(0, 0))) << c.name;
        EXPECT_EQ(end, rig.at(c.expectedEnd, QTime(0, 0))) << c.name;
        EXPECT_EQ((end - start) / 3600, c.hours) << c.name;
        state.refreshSummary();
        EXPECT_EQ(state.summary().buckets.size(), c.weekly ? 7 : qsizetype(c.hours)) << c.name;
    }
}

TEST(ScreenTimePageState, WeeklyViewIgnoresTheChosenDayAndSwitchingBackRestoresIt)
{
    StateRig rig;
    ScreenTimePageState state(nullptr, rig.environment());
    const ActivityInstant earlier = rig.at(QDate(2026, 3, 2), QTime(11, 0));
    state.setDay(earlier);
    state.setWeekly(true);
    EXPECT_EQ(state.interval(), std::make_pair(rig.at(QDate(2026, 3, 4), QTime(0, 0)), rig.at(QDate(2026, 3, 11), QTime(0, 0))));
    state.setWeekly(false);
    EXPECT_EQ(state.interval(), std::make_pair(rig.at(QDate(2026, 3, 2), QTime(0, 0)), rig.at(QDate(2026, 3, 3), QTime(0, 0))));
    EXPECT_EQ(state.day(), earlier);
}

struct RangeChange {
    const char* name;
    std::function<void(ScreenTimePageState&, StateRig&)> change;
    bool closesCalendar;
};

TEST(ScreenTimePageState, ChangingTheRangeOrDayClearsSelectionsAndRecomputes)
{
    const RangeChange changes[] = {
        {"to weekly", [](ScreenTimePageState& s, StateRig&) { s.setWeekly(true); }, true},
        {"another day", [](ScreenTimePageState& s, StateRig& r) { s.setDay(r.at(QDate(2026, 3, 9), QTime(10, 0))); }, false},
        {"another instant of the same day", [](ScreenTimePageState& s, StateRig& r) { s.setDay(r.at(QDate(2026, 3, 10), QTime(8, 0))); },
         false},
    };
    for (const RangeChange& c : changes) {
        StateRig rig;
        rig.spans = {{rig.at(QDate(2026, 3, 9), QTime(10, 0)), rig.at(QDate(2026, 3, 9), QTime(10, 20)), app("a")}};
        ScreenTimePageState state(nullptr, rig.environment());
        state.refreshSummary();
        state.toggleBucket(rig.at(QDate(2026, 3, 10), QTime(9, 0)));
        state.toggleApp(QStringLiteral("a"));
        state.setShowCalendar(true);
        QSignalSpy summaries(&state, &ScreenTimePageState::summaryChanged);
        c.change(state, rig);
        EXPECT_FALSE(state.selectedBucket()) << c.name;
        EXPECT_FALSE(state.selectedApp()) << c.name;
        EXPECT_EQ(state.showCalendar(), !c.closesCalendar) << c.name;
        EXPECT_EQ(summaries.count(), 1) << c.name;
    }
}

TEST(ScreenTimePageState, SettingTheSameRangeKeepsSelections)
{
    StateRig rig;
    ScreenTimePageState state(nullptr, rig.environment());
    state.toggleApp(QStringLiteral("a"));
    state.setWeekly(false);
    state.setDay(state.day());
    EXPECT_EQ(state.selectedApp(), QStringLiteral("a"));
}

TEST(ScreenTimePageState, TimelineClipsToTheWindowDropsTouchingSpansAndListsNewestFirst)
{
    StateRig rig;
    const QDate d(2026, 3, 10);
    rig.spans = {
        {rig.at(d.addDays(-1), QTime(23, 50)), rig.at(d, QTime(0, 10)), app("a")}, // starts before the day
        {rig.at(d, QTime(8, 40)), rig.at(d, QTime(9, 0)), app("b")},              // ends where 9:00 starts
        {rig.at(d, QTime(9, 10)), rig.at(d, QTime(9, 20)), app("b")},
        {rig.at(d, QTime(9, 50)), rig.at(d, QTime(10, 5)), app("a")},             // crosses 10:00
        {rig.at(d, QTime(23, 55)), rig.at(d.addDays(1), QTime(0, 5)), app("b")}, // runs into tomorrow
    };
    ScreenTimePageState state(nullptr, rig.environment());
    state.refreshSummary();

    // Whole day: clipped at midnight at both ends, newest first.
    QList<ActivitySpan> all = state.timeline();
    ASSERT_EQ(all.size(), 5);
    EXPECT_EQ(all.first().start, rig.at(d, QTime(23, 55)));
    EXPECT_EQ(all.first().end, rig.at(d.addDays(1), QTime(0, 0)));
    EXPECT_EQ(all.last().start, rig.at(d, QTime(0, 0)));

    struct Case {
        const char* name;
        std::optional<QTime> bucket;
        std::optional<QString> appId;
        QList<std::pair<QTime, QTime>> expected; // newest first
    };
    const Case cases[] = {
        {"hour 9", QTime(9, 0), std::nullopt, {{QTime(9, 50), QTime(10, 0)}, {QTime(9, 10), QTime(9, 20)}}},
        {"hour 9, app a", QTime(9, 0), QStringLiteral("a"), {{QTime(9, 50), QTime(10, 0)}}},
        {"hour 10", QTime(10, 0), std::nullopt, {{QTime(10, 0), QTime(10, 5)}}},
        {"hour 8, app a: nothing", QTime(8, 0), QStringLiteral("a"), {}},
        {"app with no spans", std::nullopt, QStringLiteral("zzz"), {}},
    };
    for (const Case& c : cases) {
        state.clearFilters();
        if (c.bucket)
            state.toggleBucket(rig.at(d, *c.bucket));
        if (c.appId)
            state.toggleApp(*c.appId);
        const QList<ActivitySpan> spans = state.timeline();
        ASSERT_EQ(spans.size(), c.expected.size()) << c.name;
        for (qsizetype i = 0; i < spans.size(); ++i) {
            EXPECT_EQ(spans[i].start, rig.at(d, c.expected[i].first)) << c.name << " #" << i;
            EXPECT_EQ(spans[i].end, rig.at(d, c.expected[i].second)) << c.name << " #" << i;
        }
    }
}

TEST(ScreenTimePageState, VanishedBucketFallsBackToTheWholeInterval)
{
    StateRig rig;
    const QDate d(2026, 3, 10);
    rig.spans = {{rig.at(d, QTime(9, 10)), rig.at(d, QTime(9, 20)), app("a")},
                 {rig.at(d, QTime(14, 0)), rig.at(d, QTime(14, 30)), app("a")}};
    ScreenTimePageState state(nullptr, rig.environment());
    state.refreshSummary();
    // Half past nine is no bucket's start.
    state.toggleBucket(rig.at(d, QTime(9, 30)));
    EXPECT_EQ(starts(state.timeline()), (QList<double>{rig.at(d, QTime(14, 0)), rig.at(d, QTime(9, 10))}));
}

TEST(ScreenTimePageState, TogglingTheSameBucketOrAppAgainClearsIt)
{
    StateRig rig;
    ScreenTimePageState state(nullptr, rig.environment());
    const ActivityInstant hour = rig.at(QDate(2026, 3, 10), QTime(9, 0));
    state.toggleBucket(hour);
    state.toggleApp(QStringLiteral("a"));
    EXPECT_EQ(state.selectedBucket(), hour);
    state.toggleApp(QStringLiteral("b"));
    EXPECT_EQ(state.selectedApp(), QStringLiteral("b"));
    state.toggleBucket(hour);
    state.toggleApp(QStringLiteral("b"));
    EXPECT_FALSE(state.selectedBucket());
    EXPECT_FALSE(state.selectedApp());
}

TEST(ScreenTimePageState, DetailSnapshotIsFrozenAndFreshPerOpening)
{
    StateRig rig;
    ScreenTimePageState state(nullptr, rig.environment());
    const QList<ActivitySpan> spans = {{1, 2, app("a", "Alpha")}};
    state.setDetailSearch(QStringLiteral("x"));
    state.openDetails(spans, QStringLiteral("T"));
    ASSERT_TRUE(state.detailSnapshot());
    EXPECT_TRUE(state.detailSearch().isEmpty());
    EXPECT_EQ(state.detailPage(), 0);
    EXPECT_EQ(state.detailSnapshot()->spans, spans);
    EXPECT_EQ(state.detailSnapshot()->capturedAt, rig.now);
    const QUuid first = state.detailSnapshot()->id;
    state.openDetails(spans, QStringLiteral("T"));
    EXPECT_NE(state.detailSnapshot()->id, first);
    state.closeDetails();
    EXPECT_FALSE(state.detailSnapshot());
}

TEST(ScreenTimePageState, PageCountAndPaging)
{
    const std::pair<qint64, qint64> counts[] = {{0, 1}, {1, 1}, {20, 1}, {21, 2}, {40, 2}, {41, 3}, {-3, 1}};
    for (const auto& [spans, pages] : counts)
        EXPECT_EQ(ScreenTimePageState::pageCount(spans), pages) << spans;

    StateRig rig;
    ScreenTimePageState state(nullptr, rig.environment());
    QList<ActivitySpan> spans;
    for (int i = 0; i < 21; ++i)
        spans << ActivitySpan{double(i), double(i) + 1, i == 20 ? app("x", "Xylo") : app("e", "Editor")};
    state.openDetails(spans, QStringLiteral("T"));
    state.setDetailPage(5);
    EXPECT_EQ(state.detailPage(), 1);
    state.setDetailPage(-1);
    EXPECT_EQ(state.detailPage(), 0);
    state.setDetailPage(1);
    state.setDetailSearch(QStringLiteral("xy"));
    EXPECT_EQ(state.detailPage(), 0);
}

TEST(ScreenTimePageState, DetailSearchIsTrimmedAndIgnoresCase)
{
    StateRig rig;
    ScreenTimePageState state(nullptr, rig.environment());
    const QList<ActivitySpan> spans = {{0, 1, app("t", "Terminal")}, {1, 2, app("e", "Editor")}, {2, 3, app("t2", "terminal two")}};
    const std::pair<const char*, int> cases[] = {{"", 3}, {"   ", 3}, {"  TERM ", 2}, {"edit", 1}, {"none", 0}};
    for (const auto& [search, count] : cases) {
        state.setDetailSearch(QString::fromUtf8(search));
        EXPECT_EQ(state.searchedDetails(spans).size(), count) << search;
    }
}

TEST(ScreenTimePageState, OpeningAllAppsEmptiesItsSearch)
{
    StateRig rig;
    ScreenTimePageState state(nullptr, rig.environment());
    state.setAppSearch(QStringLiteral("old"));
    state.openAllApps();
    EXPECT_TRUE(state.showAllApps());
    EXPECT_TRUE(state.appSearch().isEmpty());
    state.setShowAllApps(false);
    EXPECT_FALSE(state.showAllApps());
}

} // namespace
