#include "WidgetTestSupport.h"

#include "MonitorTimelineProvider.h"
#include "TimelineHost.h"
#include "WidgetViewModels.h"

#include "support/TempHome.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace widget;
using namespace widgettest;

namespace {

MonitorTimeline timelineOf(const MonitorTimelineProvider& provider)
{
    MonitorTimeline result;
    int calls = 0;
    provider.getTimeline({}, [&](MonitorTimeline t) {
        result = std::move(t);
        ++calls;
    });
    EXPECT_EQ(calls, 1) << "the completion runs exactly once, before the call returns";
    return result;
}

MonitorTimelineEntry snapshotOf(const MonitorTimelineProvider& provider, bool preview)
{
    MonitorTimelineEntry result;
    int calls = 0;
    provider.getSnapshot({preview}, [&](MonitorTimelineEntry e) {
        result = std::move(e);
        ++calls;
    });
    EXPECT_EQ(calls, 1);
    return result;
}

} // namespace

TEST(WidgetTimeline, FirstEntryNowReloadedFiveMinutesLater)
{
    TempHome home;
    writeSuite(fixtureBytes()); // written at 14:05:00.5 UTC
    ManualWidgetClock clock(utc(2025, 12, 14, 14, 7, 30));
    const MonitorTimelineProvider provider(clock);

    const MonitorTimeline timeline = timelineOf(provider);
    ASSERT_FALSE(timeline.entries.isEmpty());
    EXPECT_EQ(timeline.entries[0].date, clock.now());
    EXPECT_EQ(timeline.entries[0].snapshot, *MonitorWidgetSnapshot::decode(fixtureBytes()));
    EXPECT_EQ(timeline.reloadAfter, utc(2025, 12, 14, 14, 12, 30));
}

// What the widgets show of a record by its age: it counts from a minute before it was written (a
// clock a little behind the writer's) to ten minutes after. A record dated further ahead was
// written by a clock that has since been set back, at an unknown time: nothing says it is current,
// neither now nor once the clock reaches its date.
TEST(WidgetTimeline, RecordsOfEachAge)
{
    TempHome home;
    const QDateTime now = utc(2025, 12, 14, 14, 7, 30);
    const struct {
        const char* name;
        qint64 ageMs;
        bool shown;
        // The age at a later request to the same provider, the record unchanged.
        std::optional<qint64> laterAgeMs;
    } cases[] = {
        {"just written", 0, true, {}},
        {"two seconds", 2000, true, {}},
        {"nine minutes", 9 * 60 * 1000, true, {}},
        {"a moment short of ten minutes", 10 * 60 * 1000 - 1, true, {}},
        {"ten minutes", 10 * 60 * 1000, false, {}},
        {"an hour", 3600 * 1000, false, {}},
        {"last session, two days ago", 2 * 86400 * 1000, false, {}},
        {"eleven minutes", 11 * 60 * 1000, false, {}},
        {"a clock set back: written a minute ahead", -60 * 1000, true, {}},
        {"a minute ahead, then the clock reaches it", -60 * 1000, true, 0},
        {"written a moment more than a minute ahead", -60 * 1000 - 1, false, {}},
        {"a clock that was two hours fast when it was written", -2 * 3600 * 1000, false, {}},
        {"2 hours ahead, then the clock reaches it", -2 * 3600 * 1000, false, 0},
        {"2 hours ahead, then a minute before it", -2 * 3600 * 1000, false, -60 * 1000},
        {"2 hours ahead, then five minutes after it", -2 * 3600 * 1000, false, 5 * 60 * 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QDateTime written = now.addMSecs(-c.ageMs);
        writeRecordAt(written);
        ManualWidgetClock clock(now);
        const MonitorTimelineProvider provider(clock);
        const MonitorWidgetSnapshot expected = c.shown ? fixtureRecordAt(written) : MonitorWidgetSnapshot::empty();
        const MonitorTimeline timeline = timelineOf(provider);
        EXPECT_EQ(timeline.entries.value(0).snapshot, expected);
        if (!c.shown) {
            for (const MonitorTimelineEntry& entry : timeline.entries)
                EXPECT_FALSE(entry.snapshot.hasLiveData()) << "no later entry brings it back";
        }
        EXPECT_EQ(snapshotOf(provider, false).snapshot, expected);
        EXPECT_EQ(snapshotOf(provider, true).snapshot, MonitorWidgetSnapshot::placeholder()) << "the gallery is never stale";
        if (!c.laterAgeMs)
            continue;
        clock.set(written.addMSecs(*c.laterAgeMs));
        EXPECT_EQ(timelineOf(provider).entries.value(0).snapshot, expected);
        EXPECT_EQ(snapshotOf(provider, false).snapshot, expected);
    }
}

TEST(WidgetTimeline, ARecordOfAnEarlierLocalDayShowsNoTokensForToday)
{
    TempHome home;
    const QTimeZone shanghai("Asia/Shanghai");
    ASSERT_TRUE(shanghai.isValid());
    const QDateTime written = utc(2025, 12, 14, 15, 56); // 23:56 in Shanghai
    writeRecordAt(written, 777000);
    const struct {
        const char* name;
        QDateTime now;
        qint64 todayTokens;
    } cases[] = {
        {"23:59 the same day", utc(2025, 12, 14, 15, 59), 777000},
        {"00:00 the next day", utc(2025, 12, 14, 16, 0), 0},
        {"00:03 the next day", utc(2025, 12, 14, 16, 3), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Weeks from Sunday: the Monday is no new week.
        ManualWidgetClock clock(c.now, shanghai, Qt::Sunday);
        const MonitorTimelineProvider provider(clock);
        const MonitorWidgetSnapshot shown = timelineOf(provider).entries.value(0).snapshot;
        ASSERT_TRUE(shown.hasLiveData());
        EXPECT_EQ(shown.todayTokens, c.todayTokens);
        EXPECT_EQ(shown.weekTokens, fixtureRecordAt(written).weekTokens);
        EXPECT_EQ(shown.cpuUsage, fixtureRecordAt(written).cpuUsage) << "the machine's figures are still current";
        EXPECT_EQ(snapshotOf(provider, false).snapshot.todayTokens, c.todayTokens);
    }
    // 15:56 UTC is 10:56 in Tashkent: the same local day, so the tokens are today's there.
    ManualWidgetClock tashkent(utc(2025, 12, 14, 16, 3), QTimeZone("Asia/Tashkent"));
    EXPECT_EQ(timelineOf(MonitorTimelineProvider(tashkent)).entries.value(0).snapshot.todayTokens, 777000);
}

// The week total is guarded like today's: a record from before the start of the local week (the
// locale's first weekday) shows no tokens for this week, and one from an earlier day none for today.
TEST(WidgetTimeline, ARecordOfAnEarlierDayOrWeekShowsNoTokensForIt)
{
    TempHome home;
    // 2025-12-13 is a Saturday, 2025-12-14 a Sunday, 2025-12-15 a Monday.
    const struct {
        const char* name;
        QDateTime written;
        QDateTime now;
        Qt::DayOfWeek firstWeekday;
        bool today;
        bool week;
    } cases[] = {
        {"the same day", utc(2025, 12, 14, 23, 50), utc(2025, 12, 14, 23, 58), Qt::Monday, true, true},
        {"an earlier day of the same week", utc(2025, 12, 13, 23, 56), utc(2025, 12, 14, 0, 3), Qt::Monday, false, true},
        {"the week before, weeks from Monday", utc(2025, 12, 14, 23, 56), utc(2025, 12, 15, 0, 3), Qt::Monday, false, false},
        {"the same moments, weeks from Sunday", utc(2025, 12, 14, 23, 56), utc(2025, 12, 15, 0, 3), Qt::Sunday, false, true},
        {"the week before, weeks from Sunday", utc(2025, 12, 13, 23, 56), utc(2025, 12, 14, 0, 3), Qt::Sunday, false, false},
        {"the week before, weeks from Saturday", utc(2025, 12, 12, 23, 56), utc(2025, 12, 13, 0, 3), Qt::Saturday, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeRecordAt(c.written, 777000);
        ManualWidgetClock clock(c.now, QTimeZone::utc(), c.firstWeekday);
        const MonitorTimelineProvider provider(clock);
        const MonitorWidgetSnapshot record = fixtureRecordAt(c.written, 777000);
        for (const MonitorWidgetSnapshot& shown : {timelineOf(provider).entries.value(0).snapshot, snapshotOf(provider, false).snapshot}) {
            ASSERT_TRUE(shown.hasLiveData());
            EXPECT_EQ(shown.todayTokens, c.today ? record.todayTokens : 0);
            EXPECT_EQ(shown.weekTokens, c.week ? record.weekTokens : 0);
            EXPECT_EQ(shown.cpuUsage, record.cpuUsage) << "the machine's figures are still current";
            EXPECT_EQ(shown.weeklyLimitUsed, record.weeklyLimitUsed) << "the agent's own weekly limit is its own";
        }
    }
}

// The timeline already holds what the widgets show when the record runs out, so they switch
// without anyone asking for a reload.
TEST(WidgetTimeline, EntriesForTheMomentsTheRecordChanges)
{
    TempHome home;
    const QTimeZone shanghai("Asia/Shanghai");
    const QDateTime written = utc(2025, 12, 14, 15, 56); // 23:56 in Shanghai
    writeRecordAt(written, 777000);
    ManualWidgetClock clock(utc(2025, 12, 14, 15, 58), shanghai);
    const MonitorTimeline timeline = timelineOf(MonitorTimelineProvider(clock));
    ASSERT_EQ(timeline.entries.size(), 3);
    EXPECT_EQ(timeline.entries[0].date, clock.now());
    EXPECT_EQ(timeline.entries[0].snapshot.todayTokens, 777000);
    EXPECT_EQ(timeline.entries[1].date, utc(2025, 12, 14, 16, 0)) << "midnight in Shanghai";
    MonitorWidgetSnapshot newWeek = fixtureRecordAt(written, 0);
    newWeek.weekTokens = 0; // a Monday: a new day and a new week
    EXPECT_EQ(timeline.entries[1].snapshot, newWeek);
    EXPECT_EQ(timeline.entries[2].date, written.addSecs(600));
    EXPECT_EQ(timeline.entries[2].snapshot, MonitorWidgetSnapshot::empty());

    // Written mid-day: one change, at the end of its ten minutes.
    writeRecordAt(utc(2025, 12, 14, 6, 0));
    clock.set(utc(2025, 12, 14, 6, 1));
    const MonitorTimeline midday = timelineOf(MonitorTimelineProvider(clock));
    ASSERT_EQ(midday.entries.size(), 2);
    EXPECT_EQ(midday.entries[1].date, utc(2025, 12, 14, 6, 10));
    EXPECT_FALSE(midday.entries[1].snapshot.hasLiveData());

    // A record already run out: the one entry stays.
    clock.set(utc(2025, 12, 14, 7, 0));
    EXPECT_EQ(timelineOf(MonitorTimelineProvider(clock)).entries.size(), 1);

    // Dated two hours ahead (a clock set back since): nothing now, and no entry brings it back.
    const QDateTime ahead = utc(2025, 12, 14, 15, 56); // 23:56 in Shanghai
    writeRecordAt(ahead, 777000);
    clock.set(ahead.addSecs(-2 * 3600));
    const MonitorTimelineProvider provider(clock);
    const MonitorTimeline early = timelineOf(provider);
    ASSERT_EQ(early.entries.size(), 1);
    EXPECT_EQ(early.entries[0].snapshot, MonitorWidgetSnapshot::empty());
    // A newer record, written by the clock as it is now, is shown at once.
    writeRecordAt(clock.now(), 5000);
    EXPECT_EQ(timelineOf(provider).entries.value(0).snapshot, fixtureRecordAt(clock.now(), 5000));
}

// Past its reset time a limit's used share is not known: the record read after the reset, with
// the main program no longer running to write a newer one, shows none, and the timeline holds the
// moment of the change.
TEST(WidgetTimeline, ALimitsShareEndsAtItsReset)
{
    TempHome home;
    const QDateTime written = utc(2025, 12, 14, 14, 5);
    MonitorWidgetSnapshot record = fixtureRecordAt(written);
    record.primaryResetAt = utc(2025, 12, 14, 14, 8);
    writeSuite(record.encode());

    ManualWidgetClock clock(utc(2025, 12, 14, 14, 7));
    const MonitorTimeline before = timelineOf(MonitorTimelineProvider(clock));
    ASSERT_EQ(before.entries.size(), 3);
    EXPECT_EQ(before.entries[0].snapshot, record);
    EXPECT_EQ(before.entries[1].date, record.primaryResetAt);
    MonitorWidgetSnapshot afterReset = record;
    afterReset.primaryLimitUsed.reset();
    EXPECT_EQ(before.entries[1].snapshot, afterReset) << "the weekly limit resets days later";
    EXPECT_EQ(before.entries[2].date, written.addSecs(600));
    EXPECT_FALSE(before.entries[2].snapshot.hasLiveData());

    const struct {
        const char* name;
        QDateTime now;
        std::optional<double> primary;
    } moments[] = {
        {"a moment before the reset", record.primaryResetAt.addMSecs(-1), 0.29},
        {"at the reset", record.primaryResetAt, std::nullopt},
        {"a minute after it", record.primaryResetAt.addSecs(60), std::nullopt},
    };
    for (const auto& m : moments) {
        SCOPED_TRACE(m.name);
        clock.set(m.now);
        const MonitorTimelineProvider provider(clock);
        const MonitorWidgetSnapshot shown = timelineOf(provider).entries.value(0).snapshot;
        EXPECT_EQ(shown.primaryLimitUsed, m.primary);
        EXPECT_EQ(shown.weeklyLimitUsed, 0.415);
        EXPECT_EQ(snapshotOf(provider, false).snapshot.primaryLimitUsed, m.primary);
        const AgentTokensContent content = agentTokensContent(shown, WidgetFamily::systemMedium);
        ASSERT_EQ(content.bars.size(), 2);
        EXPECT_EQ(limitBarModel(content.bars[0].value).text, m.primary ? QStringLiteral("28%") : QStringLiteral("—"));
    }

    // A record of an earlier version of the main program carries no reset time: its share stays.
    MonitorWidgetSnapshot older = record;
    older.primaryResetAt = QDateTime();
    older.weeklyResetAt = QDateTime();
    writeSuite(older.encode());
    clock.set(utc(2025, 12, 14, 14, 9));
    EXPECT_EQ(timelineOf(MonitorTimelineProvider(clock)).entries.value(0).snapshot.primaryLimitUsed, 0.29);
}

TEST(WidgetTimeline, WithoutARecordEveryRequestCarriesTheEmptyRecord)
{
    TempHome home;
    ManualWidgetClock clock(utc(2025, 12, 14, 9, 0));
    const MonitorTimelineProvider provider(clock);
    EXPECT_EQ(timelineOf(provider).entries.value(0).snapshot, MonitorWidgetSnapshot::empty());
    EXPECT_EQ(snapshotOf(provider, false).snapshot, MonitorWidgetSnapshot::empty());
}

TEST(WidgetTimeline, GalleryPreviewShowsThePlaceholderEvenWithARecord)
{
    TempHome home;
    writeSuite(fixtureBytes()); // written at 14:05:00.5 UTC
    ManualWidgetClock clock(utc(2025, 12, 14, 14, 7, 30));
    const MonitorTimelineProvider provider(clock);
    EXPECT_EQ(snapshotOf(provider, true).snapshot, MonitorWidgetSnapshot::placeholder());
    EXPECT_EQ(snapshotOf(provider, false).snapshot, *MonitorWidgetSnapshot::decode(fixtureBytes()));
    EXPECT_EQ(provider.placeholder({}).snapshot, MonitorWidgetSnapshot::placeholder());
    EXPECT_EQ(provider.placeholder({}).date, clock.now());
}

TEST(WidgetTimeline, HostReloadsWhenTheWallClockPassesTheReloadDate)
{
    TempHome home;
    ManualWidgetClock clock(utc(2025, 12, 14, 14, 0));
    writeRecordAt(clock.now());
    TimelineHost host(clock);
    host.start();
    ASSERT_EQ(host.reloadCount(), 1);

    clock.advance(4 * 60 + 59);
    host.checkSchedule();
    EXPECT_EQ(host.reloadCount(), 1);

    // A machine that slept for an hour reloads at the first check after waking.
    clock.advance(3600);
    writeRecordAt(clock.now().addSecs(-5), 42);
    host.checkSchedule();
    EXPECT_EQ(host.reloadCount(), 2);
    EXPECT_EQ(host.currentEntry().snapshot.todayTokens, 42);
    EXPECT_EQ(host.timeline().reloadAfter, clock.now().addSecs(300));

    clock.advance(300);
    host.checkSchedule();
    EXPECT_EQ(host.reloadCount(), 3) << "exactly at the reload date";
}

TEST(WidgetTimeline, HostSwitchesARecordThatRunsOutWithoutAReload)
{
    TempHome home;
    ManualWidgetClock clock(utc(2025, 12, 14, 14, 0));
    writeRecordAt(clock.now().addSecs(-8 * 60)); // two minutes left
    TimelineHost host(clock);
    host.start();
    QSignalSpy changed(&host, &TimelineHost::timelineChanged);
    ASSERT_TRUE(host.currentEntry().snapshot.hasLiveData());

    clock.advance(119);
    host.checkSchedule();
    EXPECT_TRUE(host.currentEntry().snapshot.hasLiveData());
    EXPECT_EQ(changed.count(), 0);

    clock.advance(1);
    host.checkSchedule();
    EXPECT_FALSE(host.currentEntry().snapshot.hasLiveData()) << "the empty state once the record is ten minutes old";
    EXPECT_EQ(changed.count(), 1) << "the widgets are redrawn";
    EXPECT_EQ(host.reloadCount(), 1) << "from the timeline it has, with no reload";
}

TEST(WidgetTimeline, HostSwitchesOnTimeByItself)
{
    TempHome home;
    const ShiftedWidgetClock clock(0);
    // Runs out 700 ms from now.
    writeRecordAt(clock.now().addMSecs(-600 * 1000 + 700));
    TimelineHost host(clock);
    QSignalSpy changed(&host, &TimelineHost::timelineChanged);
    host.start();
    ASSERT_EQ(changed.count(), 1);
    ASSERT_TRUE(host.currentEntry().snapshot.hasLiveData());
    ASSERT_TRUE(changed.wait(3000)) << "no reload signal and no schedule check: the host's own timer";
    EXPECT_FALSE(host.currentEntry().snapshot.hasLiveData());
    EXPECT_EQ(host.reloadCount(), 1);
}

TEST(WidgetTimeline, ReloadRequestsInABurstAreServedOnce)
{
    TempHome home;
    ManualWidgetClock clock(utc(2025, 12, 14, 14, 0));
    TimelineHost host(clock);
    host.start();
    QSignalSpy changed(&host, &TimelineHost::timelineChanged);

    writeRecordAt(clock.now());
    for (int i = 0; i < 20; ++i)
        host.requestReload();
    EXPECT_EQ(changed.count(), 0) << "served after the burst, not per request";
    ASSERT_TRUE(changed.wait(1000));
    QTest::qWait(TimelineHost::kCoalesceMs * 2);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(host.reloadCount(), 2);
    EXPECT_TRUE(host.currentEntry().snapshot.hasLiveData());

    host.requestReload();
    EXPECT_TRUE(changed.wait(1000)) << "a later request is served again";
    EXPECT_EQ(host.reloadCount(), 3);
}
