// Forked and subagent Codex sessions start with a copy of their parent's history, token records
// included, re-stamped at the time of the fork. Every case below is a small tree written the way
// Codex writes it, with the totals a user's agents really used, computed by hand.

#include "AgentLogFixtures.h"

#include "AgentUsage/AgentUsageCollector.h"
#include "support/FixtureTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <vector>

using namespace AgentLogFixtures;

namespace {

// Wednesday 2026-03-18, 09:32 in Shanghai: today from 03-18, the week from Monday 03-16, the
// month from 03-01.
const char* const scanTime = "2026-03-18T09:32:00+08:00";

QByteArray sessionId(char tag) { return QByteArray("0199a1b2-0000-7000-8000-0000000000f") + tag; }

QByteArray forkedFrom(char parent) { return "\"forked_from_id\":\"" + sessionId(parent) + "\""; }
QByteArray spawnedBy(char parent)
{
    return "\"source\":{\"subagent\":{\"thread_spawn\":{\"parent_thread_id\":\"" + sessionId(parent)
           + "\",\"depth\":1}}}";
}
// The form some versions write beside the thread's source.
QByteArray spawnedByFlat(char parent)
{
    return "\"parent_thread_id\":\"" + sessionId(parent) + "\",\"thread_source\":\"subagent\"";
}

// A reading of the session's own, with its turn's chatter before it.
QByteArray own(const char* when, std::int64_t total)
{
    return codexChatter(400) + codexTokenLine(at(when), {total, total, 0, 0});
}

// The parent's readings copied at the fork: written in one burst, a few milliseconds apart.
QByteArray copied(const char* forkTime, std::initializer_list<std::int64_t> totals)
{
    QByteArray lines;
    int step = 0;
    for (const std::int64_t total : totals) {
        lines += codexChatter(300);
        lines += codexTokenLine(at(forkTime).addMSecs(3 * ++step), {total, total, 0, 0});
    }
    return lines;
}

struct Rollout {
    char tag;
    const char* started; // the session_meta record's time
    const char* modified;
    QByteArray lineage;  // payload members naming the parent; empty for a session of its own
    QByteArray body;
};

struct ForkCase {
    const char* name;
    std::vector<Rollout> rollouts;
    std::int64_t today;
    std::int64_t week;
    std::int64_t month;
    // The activity sessions' token totals, ascending.
    std::vector<std::int64_t> sessions;

    friend void PrintTo(const ForkCase& c, std::ostream* os) { *os << c.name; }
};

// sessions/YYYY/MM/DD/rollout-YYYY-MM-DDThh-mm-ss-<id>.jsonl, in local time.
QString rolloutPath(char tag, const char* startedAt)
{
    const QDateTime started = at(startedAt).toTimeZone(shanghai().timeZone);
    return QStringLiteral(".codex/sessions/") + started.toString(QStringLiteral("yyyy/MM/dd"))
           + QStringLiteral("/rollout-") + started.toString(QStringLiteral("yyyy-MM-ddThh-mm-ss")) + QLatin1Char('-')
           + QString::fromLatin1(sessionId(tag)) + QStringLiteral(".jsonl");
}

void writeRollout(FixtureTree& tree, const Rollout& rollout)
{
    const QString relative = rolloutPath(rollout.tag, rollout.started);
    tree.write(relative, codexSessionMeta(at(rollout.started), sessionId(rollout.tag), rollout.lineage) + rollout.body);
    tree.touch(relative, at(rollout.modified));
}

QList<AgentLogSource> codexSources(const FixtureTree& tree)
{
    return {AgentLogSource{AgentLogProvider::codex,
                           AgentLogLocation{tree.path(".codex"), tree.path(".codex/sessions")}}};
}

class CodexForksTest : public ::testing::TestWithParam<ForkCase> {};

TEST_P(CodexForksTest, ChildCountsOnlyWhatItAdds)
{
    const ForkCase& c = GetParam();
    FixtureTree tree;
    for (const Rollout& rollout : c.rollouts)
        writeRollout(tree, rollout);
    AgentUsageCollector collector(shanghai(), {});
    const QList<AgentLogSource> sources = codexSources(tree);

    // A second scan is served from the caches and must agree.
    for (int scan = 0; scan < 2; ++scan) {
        SCOPED_TRACE(scan == 0 ? "first scan" : "unchanged rescan");
        const AgentUsageSnapshot snapshot = collector.collect(sources, at(scanTime));
        EXPECT_EQ(snapshot.todayMetrics.totalTokens, c.today);
        EXPECT_EQ(snapshot.weekMetrics.totalTokens, c.week);
        EXPECT_EQ(snapshot.monthMetrics.totalTokens, c.month);
        std::int64_t monthBuckets = 0;
        for (const AgentUsageBucket& bucket : snapshot.monthlyUsage)
            monthBuckets += bucket.metrics.totalTokens;
        EXPECT_EQ(monthBuckets, c.month);
        std::vector<std::int64_t> sessions;
        for (const AgentActivitySession& session : collector.activitySessions())
            sessions.push_back(session.totalTokens);
        std::sort(sessions.begin(), sessions.end());
        EXPECT_EQ(sessions, c.sessions);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lineage, CodexForksTest,
    ::testing::Values(
        // The parent goes on after the fork; the child adds 500 and 700 to the 3,000 it copied.
        ForkCase{"ParentAndChildTheSameDay",
                 {{'a', "2026-03-18T08:00:00+08:00", "2026-03-18T08:40:00+08:00", {},
                   own("2026-03-18T08:10:00+08:00", 1000) + own("2026-03-18T08:20:00+08:00", 3000)
                       + own("2026-03-18T08:40:00+08:00", 5000)},
                  {'b', "2026-03-18T08:30:00+08:00", "2026-03-18T08:45:00+08:00", forkedFrom('a'),
                   copied("2026-03-18T08:30:00+08:00", {1000, 3000}) + own("2026-03-18T08:35:00+08:00", 3500)
                       + own("2026-03-18T08:45:00+08:00", 4200)}},
                 5000 + 1200, 6200, 6200, {1200, 5000}},
        // The parent was last written in February, so it is not among the month's files: it is
        // found by its id anywhere below the sessions folder. Its readings tell the copy from the
        // child's first turn, which came back quickly.
        ForkCase{"ParentOlderThanTheMonth",
                 {{'c', "2026-02-10T10:00:00+08:00", "2026-02-10T10:50:00+08:00", {},
                   own("2026-02-10T10:10:00+08:00", 20000) + own("2026-02-10T10:50:00+08:00", 50000)},
                  {'d', "2026-03-18T07:00:00+08:00", "2026-03-18T07:20:00+08:00", forkedFrom('c'),
                   copied("2026-03-18T07:00:00+08:00", {20000, 50000}) + own("2026-03-18T07:00:00.300+08:00", 52000)
                       + own("2026-03-18T07:20:00+08:00", 55000)}},
                 5000, 5000, 5000, {5000}},
        // A forks into B, B into C. A and B were written before this week and are read from their
        // end; B's baseline comes from its head.
        ForkCase{"ChainOfThreeForks",
                 {{'e', "2026-03-05T10:00:00+08:00", "2026-03-05T11:00:00+08:00", {},
                   own("2026-03-05T10:10:00+08:00", 100) + own("2026-03-05T11:00:00+08:00", 300)},
                  {'f', "2026-03-06T09:00:00+08:00", "2026-03-06T09:20:00+08:00", forkedFrom('e'),
                   copied("2026-03-06T09:00:00+08:00", {100, 300}) + own("2026-03-06T09:10:00+08:00", 400)
                       + own("2026-03-06T09:20:00+08:00", 600)},
                  {'g', "2026-03-18T08:00:00+08:00", "2026-03-18T08:15:00+08:00", forkedFrom('f'),
                   copied("2026-03-18T08:00:00+08:00", {100, 300, 400, 600}) + own("2026-03-18T08:05:00+08:00", 650)
                       + own("2026-03-18T08:15:00+08:00", 900)}},
                 300, 300, 900, {300, 300, 300}},
        // Two subagents of one parent, in the two ways versions write the link.
        ForkCase{"Subagents",
                 {{'h', "2026-03-18T06:00:00+08:00", "2026-03-18T06:30:00+08:00", {},
                   own("2026-03-18T06:10:00+08:00", 2000) + own("2026-03-18T06:30:00+08:00", 8000)},
                  {'i', "2026-03-18T06:15:00+08:00", "2026-03-18T06:20:00+08:00", spawnedBy('h'),
                   copied("2026-03-18T06:15:00+08:00", {2000}) + own("2026-03-18T06:16:00+08:00", 2600)
                       + own("2026-03-18T06:20:00+08:00", 3000)},
                  {'j', "2026-03-18T06:20:00+08:00", "2026-03-18T06:25:00+08:00", spawnedByFlat('h'),
                   copied("2026-03-18T06:20:00+08:00", {2000}) + own("2026-03-18T06:25:00+08:00", 2500)}},
                 8000 + 1000 + 500, 9500, 9500, {500, 1000, 8000}},
        // Forked and left at once: nothing of its own, so no session either.
        ForkCase{"ChildThatAddsNothing",
                 {{'k', "2026-03-18T05:00:00+08:00", "2026-03-18T05:10:00+08:00", {},
                   own("2026-03-18T05:10:00+08:00", 700)},
                  {'l', "2026-03-18T05:30:00+08:00", "2026-03-18T05:30:00+08:00", forkedFrom('k'),
                   copied("2026-03-18T05:30:00+08:00", {700}) + codexChatter(200)}},
                 700, 700, 700, {700}},
        // Neither names a parent: equal readings are two sessions' own.
        ForkCase{"IndependentSessionsWithEqualReadings",
                 {{'m', "2026-03-18T04:00:00+08:00", "2026-03-18T04:10:00+08:00", {},
                   own("2026-03-18T04:00:00+08:00", 700) + own("2026-03-18T04:10:00+08:00", 1500)},
                  {'n', "2026-03-18T04:20:00+08:00", "2026-03-18T04:30:00+08:00", {},
                   own("2026-03-18T04:20:00+08:00", 700) + own("2026-03-18T04:30:00+08:00", 1500)}},
                 3000, 3000, 3000, {1500, 1500}},
        // The parent's file is gone: the copy is the burst of records written with the fork.
        ForkCase{"ParentNowhere",
                 {{'o', "2026-03-18T03:00:00+08:00", "2026-03-18T03:02:00+08:00", forkedFrom('z'),
                   copied("2026-03-18T03:00:00+08:00", {4000, 9000}) + own("2026-03-18T03:02:00+08:00", 9400)}},
                 400, 400, 400, {400}}),
    [](const ::testing::TestParamInfo<ForkCase>& info) { return std::string(info.param.name); });

// A fork scanned while it is written: its head caught unfinished, then the head with the copy
// and a turn, then one more turn; then the file is written anew, shorter, as a session of its
// own whose one reading equals one of the parent's.
TEST(CodexForkWhileWritten, CopyIsToldApartAtEveryScan)
{
    FixtureTree tree;
    writeRollout(tree, {'a', "2026-03-18T08:00:00+08:00", "2026-03-18T08:20:00+08:00", {},
                        own("2026-03-18T08:10:00+08:00", 1000) + own("2026-03-18T08:20:00+08:00", 3000)});
    const char* const started = "2026-03-18T08:30:00+08:00";
    const QString child = rolloutPath('b', started);
    const QByteArray head = codexSessionMeta(at(started), sessionId('b'), forkedFrom('a'));
    const QByteArray forked = head + copied(started, {1000, 3000}) + own("2026-03-18T08:35:00+08:00", 3500);
    const QByteArray grown = forked + own("2026-03-18T08:45:00+08:00", 4200);
    const QByteArray rewritten = codexSessionMeta(at(started), sessionId('b')) + own("2026-03-18T08:50:00+08:00", 1000);
    ASSERT_LT(rewritten.size(), grown.size());

    const struct {
        const char* name;
        QByteArray contents;
        const char* modified;
        std::int64_t today;
    } steps[] = {
        {"head unfinished", head.left(head.size() / 2), started, 3000},
        {"copy and a turn", forked, "2026-03-18T08:35:00+08:00", 3000 + 500},
        {"one more turn", grown, "2026-03-18T08:45:00+08:00", 3000 + 1200},
        {"written anew, shorter", rewritten, "2026-03-18T08:50:00+08:00", 3000 + 1000},
    };
    AgentUsageCollector collector(shanghai(), {});
    const QList<AgentLogSource> sources = codexSources(tree);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        tree.write(child, step.contents);
        tree.touch(child, at(step.modified));
        EXPECT_EQ(collector.collect(sources, at(scanTime)).todayMetrics.totalTokens, step.today);
    }
}

} // namespace
