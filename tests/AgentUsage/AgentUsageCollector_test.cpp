#include "AgentLogFixtures.h"

#include "AgentUsage/AgentUsageCollector.h"
#include "support/FixtureTree.h"

#include <gtest/gtest.h>

using namespace AgentLogFixtures;

namespace {

// A reader that returns fixed sessions and remembers how it was called.
class FakeAdapter final : public AgentUsageAdapter {
public:
    QList<AdapterUsageSession> sessionsToReturn;
    std::int64_t unreadable = 0;
    bool capped = false;
    QList<QDateTime> sinceSeen;
    int clears = 0;
    std::function<void()> onRead;

    std::int64_t unreadableSourceCount() const override { return unreadable; }
    bool leftFilesUnread() const override { return capped; }
    QList<AdapterUsageSession> sessions(const QString&, const QDateTime& since) override
    {
        sinceSeen.append(since);
        if (onRead)
            onRead();
        return sessionsToReturn;
    }
    void clearCache() override { ++clears; }
};

class RecordingGate final : public FolderAccessGate {
public:
    bool grant = true;
    QStringList calls;
    bool startAccessing(const QString& folder) override
    {
        calls << "start " + folder;
        return grant;
    }
    void stopAccessing(const QString& folder) override { calls << "stop " + folder; }
};

AdapterUsageEvent event(const char* id, const QDateTime& date, std::int64_t total)
{
    return AdapterUsageEvent{id, date, {.totalTokens = total, .inputTokens = total}};
}

AgentLogSource located(AgentLogProvider provider)
{
    return AgentLogSource{provider, AgentLogLocation{"/nonexistent/chosen-" + provider.rawValue(),
                                                     "/nonexistent/root-" + provider.rawValue()}};
}

struct Harness {
    std::map<AgentLogProvider::Value, FakeAdapter*> fakes;
    std::shared_ptr<RecordingGate> gate = std::make_shared<RecordingGate>();
    std::unique_ptr<AgentUsageCollector> collector;

    explicit Harness(UserCalendar calendar = shanghai())
    {
        AgentUsageAdapterList adapters;
        for (auto provider : {AgentLogProvider::qwenOffice, AgentLogProvider::workBuddy, AgentLogProvider::opencode,
                              AgentLogProvider::hermes, AgentLogProvider::openclaw, AgentLogProvider::pi}) {
            auto fake = std::make_unique<FakeAdapter>();
            fakes[provider] = fake.get();
            adapters.emplace_back(AgentLogProvider(provider), std::move(fake));
        }
        collector = std::make_unique<AgentUsageCollector>(calendar, std::move(adapters), gate);
    }
    FakeAdapter& operator[](AgentLogProvider::Value provider) { return *fakes.at(provider); }
};

const QDateTime now = at("2026-03-18T09:32:00+08:00");

std::int64_t ms(const char* iso) { return at(iso).toMSecsSinceEpoch(); }

} // namespace

TEST(AgentUsageCollector, NoSourcesGivesZeroBucketsAndNoLogs)
{
    Harness h;
    const AgentUsageSnapshot snapshot = h.collector->collect({}, now);
    EXPECT_TRUE(snapshot.providers.isEmpty());
    EXPECT_EQ(snapshot.todayMetrics, AgentTokenMetrics::zero());
    EXPECT_EQ(snapshot.hourlyUsage.size(), 24);
    EXPECT_EQ(snapshot.weeklyUsage.size(), 7);
    EXPECT_EQ(snapshot.monthlyUsage.size(), 31);
    EXPECT_EQ(snapshot.hourlyUsage[1].start(), at("2026-03-18T01:00:00+08:00"));
    EXPECT_EQ(snapshot.weeklyUsage[0].start(), at("2026-03-16T00:00:00+08:00"));
    EXPECT_EQ(snapshot.scanStatus, AgentScanStatus::noLogs());
    EXPECT_TRUE(snapshot.recentSessions.isEmpty());
    EXPECT_FALSE(snapshot.primaryLimitUsed || snapshot.weeklyLimitUsed);
    EXPECT_EQ(snapshot.lastUpdated, now);
}

TEST(AgentUsageCollector, SourcesWithoutLocationAreMissingAndNeverRead)
{
    Harness h;
    const AgentUsageSnapshot snapshot = h.collector->collect(
        {AgentLogSource{AgentLogProvider::codex, {}}, AgentLogSource{AgentLogProvider::pi, {}}}, now);
    ASSERT_EQ(snapshot.providers.size(), 2);
    EXPECT_EQ(snapshot.providers[1].id, "pi");
    EXPECT_FALSE(snapshot.providers[1].isDetected);
    EXPECT_FALSE(snapshot.providers[1].unreadableSourceCount.has_value());
    EXPECT_EQ(snapshot.scanStatus, AgentScanStatus::missingAuthorization({"Codex", "Pi"}));
    EXPECT_TRUE(h[AgentLogProvider::pi].sinceSeen.isEmpty());
    EXPECT_TRUE(h.gate->calls.isEmpty());
}

TEST(AgentUsageCollector, IncompleteLogsWinOverMissingFolders)
{
    Harness h;
    h[AgentLogProvider::opencode].unreadable = 1;
    h[AgentLogProvider::openclaw].unreadable = 0;
    const AgentUsageSnapshot snapshot = h.collector->collect(
        {located(AgentLogProvider::opencode), AgentLogSource{AgentLogProvider::hermes, {}},
         located(AgentLogProvider::openclaw), located(AgentLogProvider::qwenOffice)},
        now);
    EXPECT_EQ(snapshot.scanStatus, AgentScanStatus::incompleteLogs({"OpenCode"}));
    EXPECT_EQ(snapshot.providers[0].unreadableSourceCount, 1);
    EXPECT_EQ(snapshot.providers[2].unreadableSourceCount, 0);
    EXPECT_FALSE(snapshot.providers[3].unreadableSourceCount.has_value());
}

// Files that a reader's cap leaves unread are reported with their own status, below unreadable
// sources and above folders not chosen; they are no unreadable source.
TEST(AgentUsageCollector, FilesLeftUnreadByACapAreReported)
{
    const AgentLogSource missingHermes{AgentLogProvider::hermes, {}};
    struct Case {
        const char* name;
        QList<AgentLogProvider::Value> capped;
        std::int64_t openCodeUnreadable;
        QList<AgentLogSource> sources;
        std::optional<AgentScanStatus> status;
    };
    const Case cases[] = {
        {"Qwen Office and WorkBuddy capped", {AgentLogProvider::qwenOffice, AgentLogProvider::workBuddy}, 0,
         {located(AgentLogProvider::qwenOffice), located(AgentLogProvider::workBuddy)},
         AgentScanStatus::cappedLogs({"千问办公", "WorkBuddy"})},
        {"unreadable sources come first", {AgentLogProvider::workBuddy}, 1,
         {located(AgentLogProvider::workBuddy), located(AgentLogProvider::opencode)},
         AgentScanStatus::incompleteLogs({"OpenCode"})},
        {"before a folder not chosen", {AgentLogProvider::workBuddy}, 0,
         {missingHermes, located(AgentLogProvider::workBuddy)}, AgentScanStatus::cappedLogs({"WorkBuddy"})},
        {"nothing capped", {}, 0, {missingHermes, located(AgentLogProvider::workBuddy)},
         AgentScanStatus::missingAuthorization({"Hermes"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        for (const AgentLogProvider::Value provider : c.capped)
            h[provider].capped = true;
        h[AgentLogProvider::opencode].unreadable = c.openCodeUnreadable;
        const AgentUsageSnapshot snapshot = h.collector->collect(c.sources, now);
        EXPECT_EQ(snapshot.scanStatus, c.status);
        for (const AgentProviderUsage& usage : snapshot.providers) {
            if (usage.id != "opencode") {
                EXPECT_FALSE(usage.unreadableSourceCount.value_or(0) > 0) << usage.id.toStdString();
            }
        }
    }
}

// Codex and Claude Code list their files themselves, newest first up to the cap.
TEST(AgentUsageCollector, CodexAndClaudeFilesPastTheCapAreReported)
{
    FixtureTree tree;
    for (int i = 0; i < AgentUsageCollector::fileCap; ++i) {
        const QString name = QStringLiteral("logs/%1.jsonl").arg(i, 5, 10, QLatin1Char('0'));
        tree.write(name, "");
        tree.touch(name, now.addSecs(-i));
    }
    // Both read the same folder, so that one set of files serves both.
    const QList<AgentLogSource> sources{
        AgentLogSource{AgentLogProvider::codex, AgentLogLocation{tree.path("logs"), tree.path("logs")}},
        AgentLogSource{AgentLogProvider::claude, AgentLogLocation{tree.path("logs"), tree.path("logs")}}};
    Harness h;
    EXPECT_EQ(h.collector->collect(sources, now).scanStatus, AgentScanStatus::noLogs());
    tree.write("logs/one-more.jsonl", "");
    tree.touch("logs/one-more.jsonl", now.addSecs(-AgentUsageCollector::fileCap));
    EXPECT_EQ(h.collector->collect(sources, now).scanStatus, AgentScanStatus::cappedLogs({"Codex", "Claude Code"}));
    // Unchanged listings are served from what the last scan made, the cap's report included.
    EXPECT_EQ(h.collector->collect(sources, now).scanStatus, AgentScanStatus::cappedLogs({"Codex", "Claude Code"}));
    tree.remove("logs/one-more.jsonl");
    EXPECT_EQ(h.collector->collect(sources, now).scanStatus, AgentScanStatus::noLogs());
}

TEST(AgentUsageCollector, AdapterSessionsMergeIntoRangesEventsAndSessions)
{
    Harness h;
    h[AgentLogProvider::pi].sessionsToReturn = {
        // Events today and yesterday; the id is a file path.
        AdapterUsageSession{"/x/sessions/2026/abc.jsonl",
                            {event("1", at("2026-03-18T08:00:00+08:00"), 10), event("2", at("2026-03-17T08:00:00+08:00"), 5)}},
        // Only before the month: no range, but the newest activity date makes it current.
        AdapterUsageSession{"old", {event("1", at("2026-02-10T08:00:00+08:00"), 7)}, at("2026-03-18T09:00:00+08:00")},
        // Equal time to the one above: the earlier session stays current.
        AdapterUsageSession{"tie", {event("1", at("2026-03-18T07:00:00+08:00"), 1)}, at("2026-03-18T09:00:00+08:00")},
    };
    const AgentUsageSnapshot snapshot = h.collector->collect({located(AgentLogProvider::pi)}, now);
    const AgentProviderUsage& pi = snapshot.providers[0];
    EXPECT_EQ(pi.todayMetrics, (AgentTokenMetrics{11, 11, 0, 0, 2}));
    EXPECT_EQ(pi.weekMetrics, (AgentTokenMetrics{16, 16, 0, 0, 2}));
    EXPECT_EQ(pi.monthMetrics, (AgentTokenMetrics{16, 16, 0, 0, 2}));
    EXPECT_EQ(pi.currentSessionMetrics, (AgentTokenMetrics{7, 7, 0, 0, 1}));
    EXPECT_EQ(pi.lastActivity, at("2026-03-18T09:00:00+08:00"));
    EXPECT_EQ(pi.unreadableSourceCount, 0);
    EXPECT_EQ(snapshot.monthMetrics.totalTokens, 16);

    const auto& sessions = h.collector->activitySessions();
    ASSERT_EQ(sessions.size(), 3);
    EXPECT_EQ(sessions[0].id, "pi:/x/sessions/2026/abc.jsonl");
    EXPECT_EQ(sessions[0].sessionID, "abc");
    EXPECT_EQ(sessions[0].totalTokens, 15);
    EXPECT_EQ(sessions[1].sessionID, "old");
    // The earliest start of interest is handed over: here the month's.
    EXPECT_EQ(h[AgentLogProvider::pi].sinceSeen, QList<QDateTime>{at("2026-03-01T00:00:00+08:00")});
}

TEST(AgentUsageCollector, CurrentAgentPrefersTokensThenTimeThenSourceOrder)
{
    const QDateTime t1 = at("2026-03-18T08:00:00+08:00");
    const QDateTime t2 = at("2026-03-18T09:00:00+08:00");
    // Token amounts of each agent's one session's events; none: a session without events.
    const struct {
        const char* name;
        QList<std::int64_t> piTokens;
        QDateTime piTime;
        QList<std::int64_t> hermesTokens;
        QDateTime hermesTime;
        AgentTokenMetrics expected;
    } cases[] = {
        {"newer wins", {3}, t1, {4}, t2, {4, 4, 0, 0, 1}},
        {"equal times: earlier source", {3}, t2, {4}, t2, {3, 3, 0, 0, 1}},
        {"newer without tokens loses", {3}, t1, {}, t2, {3, 3, 0, 0, 1}},
        // Only the newest one's session holds an event (of no tokens), so only it shows a session.
        {"no tokens anywhere: newest", {}, t1, {0}, t2, {0, 0, 0, 0, 1}},
        {"no tokens anywhere: newest, reversed", {0}, t2, {}, t1, {0, 0, 0, 0, 1}},
    };
    const auto events = [&](const QList<std::int64_t>& tokens) {
        QList<AdapterUsageEvent> list;
        for (const std::int64_t amount : tokens)
            list.append(event("e", t1, amount));
        return list;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h[AgentLogProvider::pi].sessionsToReturn = {AdapterUsageSession{"p", events(c.piTokens), c.piTime}};
        h[AgentLogProvider::hermes].sessionsToReturn = {AdapterUsageSession{"h", events(c.hermesTokens), c.hermesTime}};
        const auto snapshot
            = h.collector->collect({located(AgentLogProvider::pi), located(AgentLogProvider::hermes)}, now);
        EXPECT_EQ(snapshot.currentSessionMetrics, c.expected);
        EXPECT_FALSE(snapshot.scanStatus.has_value());
    }
}

TEST(AgentUsageCollector, RecentSessionsAreThoseOfTheLastFiveMinutes)
{
    Harness h;
    const struct {
        const char* id;
        qint64 ageMs;
        bool recent;
    } cases[] = {{"zero", 0, true}, {"almost", 299'900, true}, {"exactly", 300'000, false}, {"future", -1'000, false}};
    for (const auto& c : cases)
        h[AgentLogProvider::qwenOffice].sessionsToReturn.append(AdapterUsageSession{c.id, {}, now.addMSecs(-c.ageMs)});
    // The same session id under another agent stays a session of its own.
    h[AgentLogProvider::workBuddy].sessionsToReturn = {AdapterUsageSession{"zero", {}, now}};
    const auto snapshot
        = h.collector->collect({located(AgentLogProvider::qwenOffice), located(AgentLogProvider::workBuddy)}, now);
    QStringList ids;
    for (const AgentActivitySession& session : snapshot.recentSessions)
        ids << session.id;
    EXPECT_EQ(ids, (QStringList{"qwenOffice:zero", "qwenOffice:almost", "workBuddy:zero"}));
}

TEST(AgentUsageCollector, AccessIsHeldAroundEachReadAndRefusalStillReads)
{
    Harness h;
    QStringList seenDuringRead;
    h[AgentLogProvider::hermes].onRead = [&] { seenDuringRead = h.gate->calls; };
    h.collector->collect({located(AgentLogProvider::hermes)}, now);
    EXPECT_EQ(seenDuringRead, QStringList{"start /nonexistent/chosen-hermes"});
    EXPECT_EQ(h.gate->calls, (QStringList{"start /nonexistent/chosen-hermes", "stop /nonexistent/chosen-hermes"}));

    h.gate->calls.clear();
    h.gate->grant = false;
    h.collector->collect({located(AgentLogProvider::hermes)}, now);
    EXPECT_EQ(h[AgentLogProvider::hermes].sinceSeen.size(), 2);
    EXPECT_EQ(h.gate->calls, QStringList{"start /nonexistent/chosen-hermes"});
}

TEST(AgentUsageCollector, WeekBeganLastMonth)
{
    // Thursday 2026-04-02: the week from Monday 03-30, the month from 04-01.
    Harness h;
    const QDateTime thursday = at("2026-04-02T12:00:00+08:00");
    h[AgentLogProvider::workBuddy].sessionsToReturn
        = {AdapterUsageSession{"s", {event("a", at("2026-03-31T10:00:00+08:00"), 6), event("b", at("2026-04-01T10:00:00+08:00"), 4)}}};
    const auto snapshot = h.collector->collect({located(AgentLogProvider::workBuddy)}, thursday);
    EXPECT_EQ(h[AgentLogProvider::workBuddy].sinceSeen, QList<QDateTime>{at("2026-03-30T00:00:00+08:00")});
    EXPECT_EQ(snapshot.weekMetrics.totalTokens, 10);
    EXPECT_EQ(snapshot.monthMetrics.totalTokens, 4);
    EXPECT_EQ(snapshot.weeklyUsage[1].metrics.totalTokens, 6);
    EXPECT_EQ(snapshot.weeklyUsage[2].metrics.totalTokens, 4);
    EXPECT_EQ(snapshot.monthlyUsage[0].metrics.totalTokens, 4);
}

TEST(AgentUsageCollector, ClearCachesReachesEveryAdapter)
{
    Harness h;
    h[AgentLogProvider::pi].sessionsToReturn = {AdapterUsageSession{"s", {}, now}};
    h.collector->collect({located(AgentLogProvider::pi)}, now);
    EXPECT_EQ(h.collector->activitySessions().size(), 1);
    h.collector->clearCaches();
    for (const auto& [provider, fake] : h.fakes)
        EXPECT_EQ(fake->clears, 1) << provider;
    EXPECT_TRUE(h.collector->activitySessions().isEmpty());
}

TEST(AgentUsageCollector, MonthLengths)
{
    Harness h;
    EXPECT_EQ(h.collector->collect({}, at("2028-02-10T12:00:00+08:00")).monthlyUsage.size(), 29);
    EXPECT_EQ(h.collector->collect({}, at("2026-02-10T12:00:00+08:00")).monthlyUsage.size(), 28);
    EXPECT_EQ(h.collector->collect({}, at("2026-04-10T12:00:00+08:00")).monthlyUsage.size(), 30);
}

TEST(AgentUsageCollector, HourlyBucketsOnDaylightSavingDays)
{
    Harness h(UserCalendar{QTimeZone("Europe/Berlin"), Qt::Monday});
    // 2026-03-29 has 23 hours in Berlin: 24 elapsed hours from midnight reach into the next day.
    {
        const QDateTime day = at("2026-03-29T12:00:00+02:00");
        const auto buckets = h.collector->makeBuckets(
            {{ms("2026-03-29T23:30:00+02:00"), {.totalTokens = 5}}}, at("2026-03-29T00:00:00+01:00"), 24,
            AgentUsageCollector::BucketComponent::hour);
        ASSERT_EQ(buckets.size(), 24);
        EXPECT_EQ(buckets[23].start(), at("2026-03-30T00:00:00+02:00"));
        EXPECT_EQ(buckets[22].metrics.totalTokens, 5);
        EXPECT_EQ(h.collector->collect({}, day).hourlyUsage[0].start(), at("2026-03-29T00:00:00+01:00"));
    }
    // 2026-10-25 has 25 hours: the last hour falls outside the 24 buckets.
    {
        const auto buckets = h.collector->makeBuckets(
            {{ms("2026-10-25T23:30:00+01:00"), {.totalTokens = 5}}, {ms("2026-10-25T22:30:00+01:00"), {.totalTokens = 3}}},
            at("2026-10-25T00:00:00+02:00"), 24, AgentUsageCollector::BucketComponent::hour);
        std::int64_t sum = 0;
        for (const auto& bucket : buckets)
            sum += bucket.metrics.totalTokens;
        EXPECT_EQ(sum, 3);
        EXPECT_EQ(buckets[23].metrics.totalTokens, 3);
    }
    // Day buckets follow calendar days across the change.
    {
        const auto buckets = h.collector->makeBuckets(
            {{ms("2026-03-30T00:30:00+02:00"), {.totalTokens = 1}}}, at("2026-03-29T00:00:00+01:00"), 2,
            AgentUsageCollector::BucketComponent::day);
        ASSERT_EQ(buckets.size(), 2);
        EXPECT_EQ(buckets[1].start(), at("2026-03-30T00:00:00+02:00"));
        EXPECT_EQ(buckets[1].metrics.totalTokens, 1);
    }
}

TEST(AgentUsageCollector, FirstWeekdayDecidesTheWeek)
{
    Harness sunday(UserCalendar{QTimeZone("Asia/Shanghai"), Qt::Sunday});
    EXPECT_EQ(sunday.collector->rangeStarts(now).week, at("2026-03-15T00:00:00+08:00"));
    Harness monday;
    EXPECT_EQ(monday.collector->rangeStarts(now).week, at("2026-03-16T00:00:00+08:00"));
}

// A rescan of unchanged files reuses each reader's last tally only while the range starts are
// the same: after local midnight, a week start and a month start the ranges move on.
TEST(AgentUsageCollector, UnchangedFilesRescannedLaterMoveTheRanges)
{
    FixtureTree tree;
    // Saturday 2026-03-28, noon: ten tokens in each reader's one file. The files were last
    // written on Monday 03-30, so every scan below lists them, unchanged.
    const QDateTime written = at("2026-03-30T00:20:00+08:00");
    tree.write("claude/projects/p/s.jsonl", claudeLine("2026-03-28T04:00:00Z", {"0", "0", "0", "10"}, "\"req_A\""));
    tree.touch("claude/projects/p/s.jsonl", written);
    tree.write("codex/sessions/2026/03/28/rollout-a.jsonl", codexTokenLine(at("2026-03-28T12:00:00+08:00"), {10, 10, 0, 0}));
    tree.touch("codex/sessions/2026/03/28/rollout-a.jsonl", written);
    const QList<AgentLogSource> sources{
        AgentLogSource{AgentLogProvider::claude, AgentLogLocation{tree.path("claude"), tree.path("claude/projects")}},
        AgentLogSource{AgentLogProvider::codex, AgentLogLocation{tree.path("codex"), tree.path("codex/sessions")}}};

    AgentUsageCollector collector{shanghai(), {}};
    const struct {
        const char* now;
        std::int64_t today, week, month;
    } scans[] = {
        {"2026-03-28T23:00:00+08:00", 10, 10, 10},
        {"2026-03-29T00:30:00+08:00", 0, 10, 10}, // Sunday: a new day in the same week
        {"2026-03-30T00:30:00+08:00", 0, 0, 10},  // Monday: a new week
        {"2026-04-01T00:30:00+08:00", 0, 0, 0},   // a new month
    };
    for (const auto& scan : scans) {
        SCOPED_TRACE(scan.now);
        const AgentUsageSnapshot snapshot = collector.collect(sources, at(scan.now));
        ASSERT_EQ(snapshot.providers.size(), 2);
        for (const AgentProviderUsage& usage : snapshot.providers) {
            SCOPED_TRACE(usage.id.toStdString());
            EXPECT_EQ(usage.todayMetrics.totalTokens, scan.today);
            EXPECT_EQ(usage.weekMetrics.totalTokens, scan.week);
            EXPECT_EQ(usage.monthMetrics.totalTokens, scan.month);
        }
        const auto sum = [](const QList<AgentUsageBucket>& buckets) {
            std::int64_t total = 0;
            for (const AgentUsageBucket& bucket : buckets)
                total += bucket.metrics.totalTokens;
            return total;
        };
        EXPECT_EQ(sum(snapshot.hourlyUsage), 2 * scan.today);
        EXPECT_EQ(sum(snapshot.weeklyUsage), 2 * scan.week);
        EXPECT_EQ(sum(snapshot.monthlyUsage), 2 * scan.month);
    }
}
