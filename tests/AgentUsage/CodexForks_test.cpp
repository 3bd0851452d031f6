// Forked and subagent Codex sessions start with a copy of their parent's history, token records
// included, re-stamped at the time of the fork. Every case below is a small tree written the way
// Codex writes it, with the totals a user's agents really used, computed by hand.

#include "AgentLogFixtures.h"

#include "AgentUsage/AgentUsageCollector.h"
#include "support/FixtureTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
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

QByteArray line(const QDateTime& when, const char* type, const QByteArray& payload)
{
    return "{\"timestamp\":\"" + iso(when) + "\",\"type\":\"" + type + "\",\"payload\":" + payload + "}\n";
}

// The counters of a reading: nine tenths input, two thirds of that served from the cache.
CodexTotals usage(std::int64_t total) { return {total, total * 9 / 10, total * 6 / 10, total / 10}; }

QByteArray rateLimits()
{
    return "{" + codexWindow("primary", 12.5, 300, 1'773'800'000) + ","
           + codexWindow("secondary", 40, 10080, 1'774'000'000) + "}";
}

// A user's request and the model's answer, as response items and events.
QByteArray exchange(const QDateTime& when)
{
    return line(when, "response_item",
                "{\"type\":\"message\",\"role\":\"user\",\"content\":[{\"type\":\"input_text\",\"text\":\"fix the build\"}]}")
           + line(when, "event_msg", "{\"type\":\"user_message\",\"message\":\"fix the build\",\"images\":[]}")
           + codexChatter(400)
           + line(when, "event_msg", "{\"type\":\"agent_message\",\"message\":\"Done.\"}");
}

QByteArray turnContext(const QDateTime& when)
{
    return line(when, "turn_context",
                "{\"cwd\":\"/home/u/proj\",\"approval_policy\":\"on-request\",\"sandbox_policy\":{\"mode\":"
                "\"workspace-write\"},\"model\":\"gpt-5-codex\",\"effort\":\"medium\",\"summary\":\"auto\"}");
}

// A turn of the session's own: it opens with the turn's context, then the exchange, a tool's
// output of `outputBytes` if any, and the turn's token count. The turn begins `leadMs` before
// its reading.
QByteArray ownTurn(const QDateTime& when, CodexTotals totals, int leadMs = 2000, int outputBytes = 0)
{
    const QDateTime begun = when.addMSecs(-leadMs);
    QByteArray turn = turnContext(begun)
                      + line(begun, "event_msg", "{\"type\":\"token_count\",\"info\":null,\"rate_limits\":" + rateLimits() + "}")
                      + exchange(begun);
    if (outputBytes > 0)
        turn += line(begun, "response_item",
                     "{\"type\":\"function_call_output\",\"call_id\":\"call_1\",\"output\":\"" + QByteArray(outputBytes, 'o')
                         + "\"}");
    return turn + codexTokenLine(when, totals, rateLimits());
}
QByteArray own(const std::string& when, std::int64_t total, int leadMs = 2000)
{
    return ownTurn(at(when.c_str()), usage(total), leadMs);
}

// A turn as subagents write it, without the turn's context: the exchange `leadMs` before the
// turn's token count.
QByteArray bareTurn(const std::string& when, std::int64_t total, int leadMs = 1500)
{
    const QDateTime reading = at(when.c_str());
    return exchange(reading.addMSecs(-leadMs)) + codexTokenLine(reading, usage(total), rateLimits());
}

// The parent's history copied at the fork, its readings among it, re-stamped as they are
// written: the first 3 ms after the fork, the next ones `gapMs` apart.
QByteArray copied(const std::string& forkTime, std::initializer_list<std::int64_t> totals, int gapMs = 3)
{
    QByteArray lines;
    QDateTime when = at(forkTime.c_str()).addMSecs(3 - gapMs);
    for (const std::int64_t total : totals) {
        when = when.addMSecs(gapMs);
        lines += exchange(when) + codexTokenLine(when, usage(total), rateLimits());
    }
    return lines;
}

// The same as a fork writes it: the parent's turns as they are, turn_context lines included,
// each re-stamped as it is written.
QByteArray copiedTurns(const std::string& forkTime, std::initializer_list<std::int64_t> totals, int gapMs = 3)
{
    QByteArray lines;
    QDateTime when = at(forkTime.c_str()).addMSecs(3 - gapMs);
    for (const std::int64_t total : totals) {
        when = when.addMSecs(gapMs);
        lines += ownTurn(when, usage(total), 0);
    }
    return lines;
}

// A subagent's replay of its parent's readings, all stamped at its creation time, without any
// turn_context.
QByteArray replayed(const std::string& createdAt, std::initializer_list<std::int64_t> totals)
{
    const QDateTime created = at(createdAt.c_str());
    QByteArray lines;
    for (const std::int64_t total : totals)
        lines += exchange(created) + codexTokenLine(created, usage(total), rateLimits());
    return lines;
}

struct Rollout {
    char tag;
    std::string started; // the session_meta record's time
    std::string modified;
    QByteArray lineage;  // payload members naming the parent; empty for a session of its own
    QByteArray body;
    // Without it the file begins with its first copied record, and its start is the time in
    // its name.
    bool sessionMeta = true;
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
QString rolloutPath(char tag, const std::string& startedAt)
{
    const QDateTime started = at(startedAt.c_str()).toTimeZone(shanghai().timeZone);
    return QStringLiteral(".codex/sessions/") + started.toString(QStringLiteral("yyyy/MM/dd"))
           + QStringLiteral("/rollout-") + started.toString(QStringLiteral("yyyy-MM-ddThh-mm-ss")) + QLatin1Char('-')
           + QString::fromLatin1(sessionId(tag)) + QStringLiteral(".jsonl");
}

void writeRollout(FixtureTree& tree, const Rollout& rollout)
{
    const QString relative = rolloutPath(rollout.tag, rollout.started);
    const QByteArray head
        = rollout.sessionMeta ? codexSessionMeta(at(rollout.started.c_str()), sessionId(rollout.tag), rollout.lineage) : "";
    tree.write(relative, head + rollout.body);
    tree.touch(relative, at(rollout.modified.c_str()));
}

QList<AgentLogSource> codexSources(const FixtureTree& tree)
{
    return {AgentLogSource{AgentLogProvider::codex,
                           AgentLogLocation{tree.path(".codex"), tree.path(".codex/sessions")}}};
}

using Shown = CodexShown;

class CodexForksTest : public ::testing::TestWithParam<ForkCase> {};

TEST_P(CodexForksTest, ChildCountsOnlyWhatItAdds)
{
    const ForkCase& c = GetParam();
    FixtureTree tree;
    for (const Rollout& rollout : c.rollouts)
        writeRollout(tree, rollout);
    AgentUsageCollector collector(shanghai(), {});
    const QList<AgentLogSource> sources = codexSources(tree);

    // A second scan is served from the merged result, a third (after a file without readings
    // joined the listing) from the files' caches; both must agree with the first.
    const char* const scans[] = {"first scan", "unchanged rescan", "rescan from the caches"};
    for (const char* const scan : scans) {
        SCOPED_TRACE(scan);
        if (scan == scans[2]) {
            const QString idle = ".codex/sessions/2026/03/18/rollout-2026-03-18T09-00-00-idle.jsonl";
            tree.write(idle, codexSessionMeta(at("2026-03-18T09:00:00+08:00"), "idle"));
            tree.touch(idle, at("2026-03-18T09:00:00+08:00"));
        }
        expectCodexShown(collector.collect(sources, at(scanTime)), collector, {c.today, c.week, c.month, c.sessions});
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
                   copied("2026-03-18T07:00:00+08:00", {20000, 50000}) + own("2026-03-18T07:00:00.300+08:00", 52000, 250)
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
        // The parent's file is gone. The fork wrote the parent's turns as they are, turn_context
        // lines included, stamped a few milliseconds apart as it wrote them at its creation.
        ForkCase{"ParentNowhereCopyKeepsItsTurnContext",
                 {{'o', "2026-03-18T03:00:00+08:00", "2026-03-18T03:02:00+08:00", forkedFrom('z'),
                   copiedTurns("2026-03-18T03:00:00+08:00", {4000, 9000}) + own("2026-03-18T03:02:00+08:00", 9400)}},
                 400, 400, 400, {400}},
        // A subagent whose parent's readings were replayed at its creation time, then turns of
        // its own, none of them with a turn_context.
        ForkCase{"ParentNowhereReplayWithoutTurnContext",
                 {{'o', "2026-03-18T03:00:00+08:00", "2026-03-18T03:02:00+08:00", spawnedBy('z'),
                   replayed("2026-03-18T03:00:00+08:00", {4000, 9000}) + bareTurn("2026-03-18T03:01:00+08:00", 9150)
                       + bareTurn("2026-03-18T03:02:00+08:00", 9400)}},
                 400, 400, 400, {400}},
        // Its own first turn came back 400 ms after the copy was written: the model's answer
        // came 300 ms after the record before it, far more than the copy's records lie apart.
        ForkCase{"ParentNowhereOwnTurn400msAfterTheCopy",
                 {{'o', "2026-03-18T03:00:00+08:00", "2026-03-18T03:00:01+08:00", forkedFrom('z'),
                   copiedTurns("2026-03-18T03:00:00+08:00", {4000, 9000})
                       + own("2026-03-18T03:00:00.406+08:00", 9400, 300)}},
                 400, 400, 400, {400}},
        // A reading 700 ms after the record before it followed a call to the model, like the
        // session's own readings: from there on the readings are its own (9,400 − 4,000). A
        // copy is written in one go, its records milliseconds apart.
        ForkCase{"ParentNowhereReading700msAfterTheRecordBeforeIt",
                 {{'o', "2026-03-18T03:00:00+08:00", "2026-03-18T03:02:00+08:00", forkedFrom('z'),
                   copiedTurns("2026-03-18T03:00:00+08:00", {4000, 9000}, 700) + own("2026-03-18T03:02:00+08:00", 9400)}},
                 5400, 5400, 5400, {5400}},
        // The subagent's own totals start again from zero after the replay: its first own
        // reading, 600, is below the replayed 2,000.
        ForkCase{"SubagentRestartsAfterReplay",
                 {{'h', "2026-03-18T06:00:00+08:00", "2026-03-18T06:30:00+08:00", {},
                   own("2026-03-18T06:10:00+08:00", 2000) + own("2026-03-18T06:30:00+08:00", 8000)},
                  {'i', "2026-03-18T06:15:00+08:00", "2026-03-18T06:16:00+08:00", spawnedBy('h'),
                   copied("2026-03-18T06:15:00+08:00", {2000}) + own("2026-03-18T06:16:00+08:00", 600)}},
                 8000 + 600, 8600, 8600, {600, 8000}},
        // Restarted, then past the replayed total: still counted from the restart.
        ForkCase{"SubagentRestartsAfterReplayThenGoesOn",
                 {{'h', "2026-03-18T06:00:00+08:00", "2026-03-18T06:30:00+08:00", {},
                   own("2026-03-18T06:10:00+08:00", 2000) + own("2026-03-18T06:30:00+08:00", 8000)},
                  {'i', "2026-03-18T06:15:00+08:00", "2026-03-18T06:20:00+08:00", spawnedBy('h'),
                   copied("2026-03-18T06:15:00+08:00", {2000}) + own("2026-03-18T06:16:00+08:00", 600)
                       + own("2026-03-18T06:20:00+08:00", 2600)}},
                 8000 + 2600, 10600, 10600, {2600, 8000}},
        // A first own turn larger in total than the replay, but with nothing from the cache: a
        // counter below the replayed one is a restart too.
        ForkCase{"SubagentRestartsWithALargerFirstTurn",
                 {{'h', "2026-03-18T06:00:00+08:00", "2026-03-18T06:30:00+08:00", {},
                   own("2026-03-18T06:10:00+08:00", 2000) + own("2026-03-18T06:30:00+08:00", 8000)},
                  {'i', "2026-03-18T06:15:00+08:00", "2026-03-18T06:16:00+08:00", spawnedBy('h'),
                   copied("2026-03-18T06:15:00+08:00", {2000})
                       + ownTurn(at("2026-03-18T06:16:00+08:00"), {.total = 2500, .input = 2400, .cached = 0, .output = 100})}},
                 8000 + 2500, 10500, 10500, {2500, 8000}},
        // Restarted before midnight: today holds what came after today's start, 1,500 − 600.
        ForkCase{"SubagentRestartingAcrossMidnight",
                 {{'h', "2026-03-17T23:00:00+08:00", "2026-03-18T00:30:00+08:00", {},
                   own("2026-03-17T23:10:00+08:00", 2000) + own("2026-03-18T00:30:00+08:00", 8000)},
                  {'i', "2026-03-17T23:50:00+08:00", "2026-03-18T00:10:00+08:00", spawnedBy('h'),
                   copied("2026-03-17T23:50:00+08:00", {2000}) + own("2026-03-17T23:55:00+08:00", 600)
                       + own("2026-03-18T00:10:00+08:00", 1500)}},
                 6000 + 900, 9500, 9500, {1500, 8000}},
        // Both written before this week: read from their end, the subagent's head read once.
        ForkCase{"SubagentRestartingReadFromItsEnd",
                 {{'h', "2026-03-05T10:00:00+08:00", "2026-03-05T10:30:00+08:00", {},
                   own("2026-03-05T10:10:00+08:00", 2000) + own("2026-03-05T10:30:00+08:00", 8000)},
                  {'i', "2026-03-05T10:15:00+08:00", "2026-03-05T10:20:00+08:00", spawnedBy('h'),
                   copied("2026-03-05T10:15:00+08:00", {2000}) + own("2026-03-05T10:20:00+08:00", 600)}},
                 0, 0, 8600, {600, 8000}},
        // One parent, three subagents: one goes on from the replay, one restarts, one (linked
        // the flat way) goes on.
        ForkCase{"ThreeSubagentsReplayOneParent",
                 {{'p', "2026-03-18T06:00:00+08:00", "2026-03-18T06:40:00+08:00", {},
                   own("2026-03-18T06:10:00+08:00", 2000) + own("2026-03-18T06:40:00+08:00", 9000)},
                  {'q', "2026-03-18T06:15:00+08:00", "2026-03-18T06:17:00+08:00", spawnedBy('p'),
                   copied("2026-03-18T06:15:00+08:00", {2000}) + own("2026-03-18T06:17:00+08:00", 2500)},
                  {'r', "2026-03-18T06:20:00+08:00", "2026-03-18T06:24:00+08:00", spawnedBy('p'),
                   copied("2026-03-18T06:20:00+08:00", {2000}) + own("2026-03-18T06:22:00+08:00", 300)
                       + own("2026-03-18T06:24:00+08:00", 700)},
                  {'s', "2026-03-18T06:25:00+08:00", "2026-03-18T06:27:00+08:00", spawnedByFlat('p'),
                   copied("2026-03-18T06:25:00+08:00", {2000}) + own("2026-03-18T06:27:00+08:00", 3100)}},
                 9000 + 500 + 700 + 1100, 11300, 11300, {500, 700, 1100, 9000}},
        // A branch begun with a verbatim copy of A's first two turns (the same times and
        // counters) and no link to A: stamped before the branch began, they are A's.
        ForkCase{"BranchCopyWithoutMetadata",
                 {{'a', "2026-03-18T08:00:00+08:00", "2026-03-18T08:40:00+08:00", {},
                   own("2026-03-18T08:10:00+08:00", 1000) + own("2026-03-18T08:20:00+08:00", 3000)
                       + own("2026-03-18T08:40:00+08:00", 5000)},
                  {'b', "2026-03-18T08:30:00+08:00", "2026-03-18T08:45:00+08:00", {},
                   own("2026-03-18T08:10:00+08:00", 1000) + own("2026-03-18T08:20:00+08:00", 3000)
                       + own("2026-03-18T08:35:00+08:00", 3500) + own("2026-03-18T08:45:00+08:00", 4200)}},
                 5000 + 1200, 6200, 6200, {1200, 5000}},
        // A second branch without even a session_meta record: its start is the time in its file
        // name. Its copy is also held by the first branch's copy.
        ForkCase{"BranchCopiesOneWithoutAHead",
                 {{'a', "2026-03-18T08:00:00+08:00", "2026-03-18T08:40:00+08:00", {},
                   own("2026-03-18T08:10:00+08:00", 1000) + own("2026-03-18T08:20:00+08:00", 3000)
                       + own("2026-03-18T08:40:00+08:00", 5000)},
                  {'b', "2026-03-18T08:30:00+08:00", "2026-03-18T08:45:00+08:00", {},
                   own("2026-03-18T08:10:00+08:00", 1000) + own("2026-03-18T08:20:00+08:00", 3000)
                       + own("2026-03-18T08:35:00+08:00", 3500) + own("2026-03-18T08:45:00+08:00", 4200)},
                  {'c', "2026-03-18T08:50:00+08:00", "2026-03-18T08:55:00+08:00", {},
                   own("2026-03-18T08:10:00+08:00", 1000) + own("2026-03-18T08:55:00+08:00", 1600), false}},
                 5000 + 1200 + 600, 6800, 6800, {600, 1200, 5000}},
        // The original was last written in February, outside the listing: found below the
        // sessions folder by the times its session spans.
        ForkCase{"BranchCopyOfALastMonthSession",
                 {{'c', "2026-02-10T10:00:00+08:00", "2026-02-10T10:50:00+08:00", {},
                   own("2026-02-10T10:10:00+08:00", 20000) + own("2026-02-10T10:50:00+08:00", 50000)},
                  {'d', "2026-03-18T07:00:00+08:00", "2026-03-18T07:20:00+08:00", {},
                   own("2026-02-10T10:10:00+08:00", 20000) + own("2026-02-10T10:50:00+08:00", 50000)
                       + own("2026-03-18T07:20:00+08:00", 55000)}},
                 5000, 5000, 5000, {5000}},
        // Both written before this week and read from their end; the branch's head is read once.
        ForkCase{"BranchCopyReadFromItsEnd",
                 {{'e', "2026-03-05T10:00:00+08:00", "2026-03-05T11:00:00+08:00", {},
                   own("2026-03-05T10:10:00+08:00", 100) + own("2026-03-05T11:00:00+08:00", 300)},
                  {'f', "2026-03-06T09:00:00+08:00", "2026-03-06T09:20:00+08:00", {},
                   own("2026-03-05T10:10:00+08:00", 100) + own("2026-03-05T11:00:00+08:00", 300)
                       + own("2026-03-06T09:10:00+08:00", 400) + own("2026-03-06T09:20:00+08:00", 600)}},
                 0, 0, 600, {300, 300}},
        // The same, the copied first turn holding a tool's output of 100 KiB: the branch's first
        // reading lies beyond the piece read for its first line.
        ForkCase{"BranchCopyReadFromItsEndWithALongFirstTurn",
                 {{'e', "2026-03-05T10:00:00+08:00", "2026-03-05T11:00:00+08:00", {},
                   ownTurn(at("2026-03-05T10:10:00+08:00"), usage(100), 2000, 100 << 10)
                       + own("2026-03-05T11:00:00+08:00", 300)},
                  {'f', "2026-03-06T09:00:00+08:00", "2026-03-06T09:20:00+08:00", {},
                   ownTurn(at("2026-03-05T10:10:00+08:00"), usage(100), 2000, 100 << 10)
                       + own("2026-03-05T11:00:00+08:00", 300) + own("2026-03-06T09:10:00+08:00", 400)
                       + own("2026-03-06T09:20:00+08:00", 600)}},
                 0, 0, 600, {300, 300}},
        // Equal counters 1 ms off the original's time, stamped before the session began: no
        // other file holds that reading, so it is the session's own.
        ForkCase{"EqualCountersAtAnotherTime",
                 {{'a', "2026-03-18T08:00:00+08:00", "2026-03-18T08:40:00+08:00", {},
                   own("2026-03-18T08:10:00+08:00", 1000) + own("2026-03-18T08:40:00+08:00", 5000)},
                  {'b', "2026-03-18T08:30:00+08:00", "2026-03-18T08:35:00+08:00", {},
                   codexTokenLine(at("2026-03-18T08:10:00.001+08:00"), usage(1000))
                       + own("2026-03-18T08:35:00+08:00", 1500)}},
                 5000 + 1500, 6500, 6500, {1500, 5000}}),
    [](const ::testing::TestParamInfo<ForkCase>& info) { return std::string(info.param.name); });

// The shapes copies take in the field when the session they copied is gone. Each tree is
// scanned with the original there, then again after its file was deleted, and by a new
// collector: a rescan and a cold scan agree.
struct DeletedOriginalCase {
    const char* name;
    std::vector<Rollout> rollouts;
    char original;
    Shown withOriginal;
    Shown afterDeletion;

    friend void PrintTo(const DeletedOriginalCase& c, std::ostream* os) { *os << c.name; }
};

class CodexOriginalDeletedTest : public ::testing::TestWithParam<DeletedOriginalCase> {};

TEST_P(CodexOriginalDeletedTest, CopiesCountOnceWithAndWithoutTheOriginal)
{
    const DeletedOriginalCase& c = GetParam();
    FixtureTree tree;
    QString originalPath;
    for (const Rollout& rollout : c.rollouts) {
        writeRollout(tree, rollout);
        if (rollout.tag == c.original)
            originalPath = rolloutPath(rollout.tag, rollout.started);
    }
    ASSERT_FALSE(originalPath.isEmpty());
    const QList<AgentLogSource> sources = codexSources(tree);
    AgentUsageCollector collector(shanghai(), {});
    {
        SCOPED_TRACE("with the original");
        expectCodexShown(collector.collect(sources, at(scanTime)), collector, c.withOriginal);
    }
    {
        SCOPED_TRACE("unchanged rescan");
        expectCodexShown(collector.collect(sources, at(scanTime)), collector, c.withOriginal);
    }
    tree.remove(originalPath);
    {
        SCOPED_TRACE("rescan after the original was deleted");
        expectCodexShown(collector.collect(sources, at(scanTime)), collector, c.afterDeletion);
    }
    {
        SCOPED_TRACE("cold scan after the original was deleted");
        AgentUsageCollector cold(shanghai(), {});
        expectCodexShown(cold.collect(sources, at(scanTime)), cold, c.afterDeletion);
    }
}

// "2026-03-18" and "06:15:04" to that time in Shanghai.
std::string on(const char* day, const char* time) { return std::string(day) + "T" + time + "+08:00"; }

// A parent and a subagent that writes no turn_context: the parent's reading replayed at the
// subagent's creation time, then two readings of the subagent's own.
std::vector<Rollout> subagentWithoutTurnContext(const char* day, std::int64_t firstOwn, std::int64_t secondOwn)
{
    return {{'h', on(day, "06:00:00"), on(day, "06:30:00"), {}, own(on(day, "06:10:00"), 2000) + own(on(day, "06:30:00"), 8000)},
            {'i', on(day, "06:15:00"), on(day, "06:16:00"), spawnedBy('h'),
             replayed(on(day, "06:15:00"), {2000}) + bareTurn(on(day, "06:15:04"), firstOwn)
                 + bareTurn(on(day, "06:16:00"), secondOwn)}};
}

// An original of two turns, and two branches that copied both verbatim, then went on: B by 600,
// C by 500.
std::vector<Rollout> twoBranchesOfOneOriginal(const char* day)
{
    const QByteArray copy = own(on(day, "08:10:00"), 1000) + own(on(day, "08:20:00"), 3000);
    return {{'a', on(day, "08:00:00"), on(day, "08:20:00"), {}, copy},
            {'b', on(day, "08:30:00"), on(day, "08:35:00"), {}, copy + own(on(day, "08:35:00"), 3600)},
            {'c', on(day, "08:40:00"), on(day, "08:45:00"), {}, copy + own(on(day, "08:45:00"), 3500)}};
}

INSTANTIATE_TEST_SUITE_P(
    FieldShapes, CodexOriginalDeletedTest,
    ::testing::Values(
        // Its own readings go on from the replayed totals: 2,120 − 2,000.
        DeletedOriginalCase{"SubagentWithoutTurnContextGoingOn", subagentWithoutTurnContext("2026-03-18", 2050, 2120),
                            'h', {8000 + 120, 8120, 8120, {120, 8000}}, {120, 120, 120, {120}}},
        // Its totals started again after the replay: its own is 180.
        DeletedOriginalCase{"SubagentWithoutTurnContextRestarting", subagentWithoutTurnContext("2026-03-18", 60, 180),
                            'h', {8000 + 180, 8180, 8180, {180, 8000}}, {180, 180, 180, {180}}},
        // Both written before this week and read from their end.
        DeletedOriginalCase{"SubagentWithoutTurnContextReadFromItsEnd",
                            subagentWithoutTurnContext("2026-03-05", 2050, 2120), 'h',
                            {0, 0, 8000 + 120, {120, 8000}}, {0, 0, 120, {120}}},
        // A fork that wrote the parent's turns as they are, turn_context lines included, a few
        // milliseconds apart at its creation: its own is 9,400 − 9,000.
        DeletedOriginalCase{
            "ForkWhoseCopyKeepsItsTurnContext",
            {{'a', "2026-03-18T03:00:00+08:00", "2026-03-18T03:20:00+08:00", {},
              own("2026-03-18T03:10:00+08:00", 4000) + own("2026-03-18T03:20:00+08:00", 9000)},
             {'o', "2026-03-18T03:30:00+08:00", "2026-03-18T03:32:00+08:00", forkedFrom('a'),
              copiedTurns("2026-03-18T03:30:00+08:00", {4000, 9000}) + own("2026-03-18T03:32:00+08:00", 9400)}},
            'a',
            {9000 + 400, 9400, 9400, {400, 9000}},
            {400, 400, 400, {400}}},
        // The same fork with the parent's own times kept, stamped before the fork began.
        DeletedOriginalCase{
            "ForkKeepingTheParentsTimes",
            {{'a', "2026-03-18T03:00:00+08:00", "2026-03-18T03:20:00+08:00", {},
              own("2026-03-18T03:10:00+08:00", 4000) + own("2026-03-18T03:20:00+08:00", 9000)},
             {'o', "2026-03-18T03:30:00+08:00", "2026-03-18T03:32:00+08:00", forkedFrom('a'),
              own("2026-03-18T03:10:00+08:00", 4000) + own("2026-03-18T03:20:00+08:00", 9000)
                  + own("2026-03-18T03:32:00+08:00", 9400)}},
            'a',
            {9000 + 400, 9400, 9400, {400, 9000}},
            {400, 400, 400, {400}}},
        // A branch without session_meta, named after 08:30:00, whose copies of the original's
        // last two readings lie at 08:30:00.200 and .600, in the second its name gives: it adds
        // 3,500 − 3,000. Once the original is gone it is the one file holding them.
        DeletedOriginalCase{
            "BranchWithoutSessionMetaCopiesInItsFirstSecond",
            {{'a', "2026-03-18T08:00:00+08:00", "2026-03-18T08:30:01+08:00", {},
              own("2026-03-18T08:10:00+08:00", 1000) + own("2026-03-18T08:30:00.200+08:00", 2500, 300)
                  + own("2026-03-18T08:30:00.600+08:00", 3000, 300)},
             {'b', "2026-03-18T08:30:00+08:00", "2026-03-18T08:35:00+08:00", {},
              own("2026-03-18T08:30:00.200+08:00", 2500, 300) + own("2026-03-18T08:30:00.600+08:00", 3000, 300)
                  + own("2026-03-18T08:35:00+08:00", 3500),
              false}},
            'a',
            {3000 + 500, 3500, 3500, {500, 3000}},
            {3500, 3500, 3500, {3500}}},
        // With the original gone, B, begun first, keeps the copy; it stays a copy in C.
        DeletedOriginalCase{"TwoBranchesOfADeletedOriginal", twoBranchesOfOneOriginal("2026-03-18"), 'a',
                            {3000 + 600 + 500, 4100, 4100, {500, 600, 3000}}, {3600 + 500, 4100, 4100, {500, 3600}}},
        // The same, all written before this week and read from their end.
        DeletedOriginalCase{"TwoBranchesOfADeletedOriginalReadFromTheirEnd", twoBranchesOfOneOriginal("2026-03-05"),
                            'a', {0, 0, 4100, {500, 600, 3000}}, {0, 0, 4100, {500, 3600}}}),
    [](const ::testing::TestParamInfo<DeletedOriginalCase>& info) { return std::string(info.param.name); });

struct WriteStep {
    const char* name;
    QByteArray contents;
    const char* modified;
    std::int64_t today;
};

// The parent's two turns, then the child written step by step and scanned after each step.
void scanWhileWritten(const QString& child, const std::vector<WriteStep>& steps)
{
    FixtureTree tree;
    writeRollout(tree, {'a', "2026-03-18T08:00:00+08:00", "2026-03-18T08:20:00+08:00", {},
                        own("2026-03-18T08:10:00+08:00", 1000) + own("2026-03-18T08:20:00+08:00", 3000)});
    AgentUsageCollector collector(shanghai(), {});
    const QList<AgentLogSource> sources = codexSources(tree);
    for (const WriteStep& step : steps) {
        SCOPED_TRACE(step.name);
        tree.write(child, step.contents);
        tree.touch(child, at(step.modified));
        EXPECT_EQ(collector.collect(sources, at(scanTime)).todayMetrics.totalTokens, step.today);
    }
}

// A fork scanned while it is written: its head caught unfinished, then caught between two
// copied readings, then the head with the copy and a turn, then one more turn; then the file is
// written anew, shorter, as a session of its own whose one reading equals one of the parent's.
TEST(CodexForkWhileWritten, CopyIsToldApartAtEveryScan)
{
    const char* const started = "2026-03-18T08:30:00+08:00";
    const QByteArray head = codexSessionMeta(at(started), sessionId('b'), forkedFrom('a'));
    const QByteArray forked = head + copied(started, {1000, 3000}) + own("2026-03-18T08:35:00+08:00", 3500);
    const QByteArray grown = forked + own("2026-03-18T08:45:00+08:00", 4200);
    const QByteArray rewritten = codexSessionMeta(at(started), sessionId('b')) + own("2026-03-18T08:50:00+08:00", 1000);
    ASSERT_LT(rewritten.size(), grown.size());
    scanWhileWritten(rolloutPath('b', started),
                     {
                         {"head unfinished", head.left(head.size() / 2), started, 3000},
                         {"between two copied readings", head + copied(started, {1000}), started, 3000},
                         {"copy and a turn", forked, "2026-03-18T08:35:00+08:00", 3000 + 500},
                         {"one more turn", grown, "2026-03-18T08:45:00+08:00", 3000 + 1200},
                         {"written anew, shorter", rewritten, "2026-03-18T08:50:00+08:00", 3000 + 1000},
                     });
}

// The same for a branch that copies the parent's turns verbatim and names no parent.
TEST(CodexForkWhileWritten, BranchCopyWithoutMetadataIsToldApartAtEveryScan)
{
    const char* const started = "2026-03-18T08:30:00+08:00";
    const QByteArray head = codexSessionMeta(at(started), sessionId('b'));
    const QByteArray firstCopy = head + own("2026-03-18T08:10:00+08:00", 1000);
    const QByteArray branched = firstCopy + own("2026-03-18T08:20:00+08:00", 3000) + own("2026-03-18T08:35:00+08:00", 3500);
    scanWhileWritten(rolloutPath('b', started),
                     {
                         {"between two copied readings", firstCopy, started, 3000},
                         {"copy and a turn", branched, "2026-03-18T08:35:00+08:00", 3000 + 500},
                         {"one more turn", branched + own("2026-03-18T08:45:00+08:00", 4200),
                          "2026-03-18T08:45:00+08:00", 3000 + 1200},
                     });
}

} // namespace
