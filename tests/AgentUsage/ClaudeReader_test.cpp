#include "AgentLogFixtures.h"
#include "Openings.h"

#include "AgentUsage/AgentUsageCollector.h"
#include "support/FixtureTree.h"
#include "support/NoWaitOnFifo.h"
#include "support/Unprivileged.h"

#include <gtest/gtest.h>

#include <QFileInfo>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>

using namespace AgentLogFixtures;

namespace {

class ClaudeReaderTest : public ::testing::Test {
protected:
    QList<AgentLogSource> sources() const
    {
        return {AgentLogSource{AgentLogProvider::claude,
                               AgentLogLocation{m_tree.path(".claude"), m_tree.path(".claude/projects")}}};
    }
    void write(const QString& relative, const QByteArray& contents, const QDateTime& modified)
    {
        m_tree.write(".claude/projects/" + relative, contents);
        m_tree.touch(".claude/projects/" + relative, modified);
    }

    FixtureTree m_tree;
    AgentUsageCollector m_collector{shanghai(), {}};
};

} // namespace

TEST_F(ClaudeReaderTest, RepeatsIdentitiesAndLenientCountersAddUpAsComputedByHand)
{
    const QByteArray today = "2026-03-18T01:";
    write("-home-u-proj/sess-1.jsonl",
          // One request streamed as three lines: the largest copy counts, dated by the first.
          claudeLine(today + "00:00Z", {"10", "5", "100", "1"}, "\"req_A\"", "\"u-a1\"")
              + claudeLine(today + "00:05Z", {"10", "5", "100", "30"}, "\"req_A\"", "\"u-a2\"")
              + claudeLine(today + "00:09Z", {"10", "5", "100", "20"}, "\"req_A\"", "\"u-a3\"")
              // No requestId: the message id ties the split lines together, not their uuids.
              + claudeLine(today + "10:00Z", {"0", "0", "0", "5"}, "null", "\"u-b1\"", "\"msg_B\"")
              + claudeLine(today + "10:02Z", {"0", "0", "0", "8"}, "null", "\"u-b2\"", "\"msg_B\"")
              // Only a uuid; a counter written as text.
              + claudeLine(today + "15:00Z", {"\"120\"", "0", "0", "3"}, {}, "\"u-9\"")
              // No identity at all: made up from time and count, so the zero first copy is
              // replaced by the positive second one.
              + claudeLine(today + "16:00Z", {"0", "0", "0", "0"})
              + claudeLine(today + "16:00Z", {"0", "0", "0", "7"})
              // No zone designator: not a date.
              + claudeLine("2026-03-18T09:17:00", {"1000", "0", "0", "0"}, "\"req_Z\"")
              // Not assistant records.
              + claudeLine(today + "17:00Z", {"500", "0", "0", "0"}, "\"req_U\"", {}, {}, "user")
              + "{\"type\":\"user\",\"timestamp\":\"2026-03-18T01:17:30Z\",\"message\":{\"content\":\"assistant\","
                "\"usage\":{\"input_tokens\":600}}}\n"
              + "{\"type\":\"assistant\",\"timestamp\":\"2026-03-18T01:17:40Z\",\"message\":{\"content\":\"no usage\"}}\n"
              // A negative counter is clamped at 0 when read.
              + claudeLine(today + "18:00Z", {"-50", "0", "0", "10"}, "\"req_D\"")
              // Yesterday, in the week; a fractional counter loses its fraction.
              + claudeLine("2026-03-17T12:00:00.500Z", {"0", "0", "0", "4.9"}, "\"req_C\""),
          at("2026-03-18T09:20:00+08:00"));
    write("other/deep/er/sess-2.jsonl",
          claudeLine("2026-03-10T02:00:00Z", {"0", "0", "0", "50"}, "\"req_E\"")
              // The same requestId in another file is the same request: it counts once, with
              // its largest copy (145 in sess-1), on the day of its first copy (here).
              + claudeLine("2026-03-10T03:00:00Z", {"0", "0", "0", "2"}, "\"req_A\"")
              + claudeLine("2026-02-27T03:00:00Z", {"0", "0", "0", "1000"}, "\"req_F\""),
          at("2026-03-10T12:00:00+08:00"));
    // Written this month, records only from last month: detected with zero ranges.
    write("p4/sess-4.jsonl", claudeLine("2026-02-20T03:00:00Z", {"0", "0", "0", "11"}, "\"req_G\""),
          at("2026-03-02T12:00:00+08:00"));
    // Last written before the month: not listed.
    write("p3/old.jsonl", claudeLine("2026-02-25T03:00:00Z", {"0", "0", "0", "9999"}, "\"req_H\""),
          at("2026-02-25T12:00:00+08:00"));

    const AgentUsageSnapshot snapshot = m_collector.collect(sources(), at("2026-03-18T09:32:00+08:00"));
    ASSERT_EQ(snapshot.providers.size(), 1);
    const AgentProviderUsage& claude = snapshot.providers.front();
    EXPECT_EQ(claude.name, "Claude Code");
    EXPECT_EQ(claude.todayMetrics, (AgentTokenMetrics{8 + 123 + 7 + 10, 120, 8 + 3 + 7 + 10, 0, 1}));
    EXPECT_EQ(claude.weekMetrics, (AgentTokenMetrics{152, 120, 32, 0, 1}));
    EXPECT_EQ(claude.monthMetrics, (AgentTokenMetrics{152 + 50 + 145, 120 + 15, 32 + 50 + 30, 100, 2}));
    EXPECT_EQ(claude.currentSessionMetrics, (AgentTokenMetrics{152, 120, 32, 0, 1}));
    EXPECT_EQ(claude.lastActivity, at("2026-03-18T01:18:00Z"));
    EXPECT_TRUE(claude.isDetected);

    std::vector<std::int64_t> hourly(24, 0);
    hourly[9] = 148;
    EXPECT_EQ(totals(snapshot.hourlyUsage), hourly);
    EXPECT_EQ(totals(snapshot.weeklyUsage), (std::vector<std::int64_t>{0, 4, 148, 0, 0, 0, 0}));
    std::vector<std::int64_t> monthly(31, 0);
    monthly[9] = 50 + 145;
    monthly[16] = 4;
    monthly[17] = 148;
    EXPECT_EQ(totals(snapshot.monthlyUsage), monthly);

    ASSERT_EQ(m_collector.activitySessions().size(), 3);
    QStringList sessionIds;
    for (const AgentActivitySession& session : m_collector.activitySessions())
        sessionIds << session.sessionID;
    sessionIds.sort();
    EXPECT_EQ(sessionIds, (QStringList{"sess-1", "sess-2", "sess-4"}));
    EXPECT_EQ(m_collector.claudeCacheSize(), 3u);
}

TEST_F(ClaudeReaderTest, EventAtTodayStartCountsForToday)
{
    write("p/s.jsonl",
          claudeLine("2026-03-17T16:00:00Z", {"0", "0", "0", "5"}, "\"a\"")
              + claudeLine("2026-03-17T15:59:59.999Z", {"0", "0", "0", "3"}, "\"b\""),
          at("2026-03-18T09:00:00+08:00"));
    const AgentUsageSnapshot snapshot = m_collector.collect(sources(), at("2026-03-18T09:32:00+08:00"));
    EXPECT_EQ(snapshot.todayMetrics.totalTokens, 5);
    EXPECT_EQ(snapshot.weekMetrics.totalTokens, 8);
}

TEST_F(ClaudeReaderTest, NothingListedIsNotDetected)
{
    m_tree.mkdir(".claude/projects");
    const AgentUsageSnapshot snapshot = m_collector.collect(sources(), at("2026-03-18T09:32:00+08:00"));
    ASSERT_EQ(snapshot.providers.size(), 1);
    EXPECT_FALSE(snapshot.providers[0].isDetected);
    EXPECT_FALSE(snapshot.providers[0].lastActivity.isValid());
    EXPECT_EQ(snapshot.scanStatus, AgentScanStatus::noLogs());
}

// A file that cannot be read is tried again on the next scan rather than cached as empty: a
// permission fix changes neither its time nor its size.
TEST_F(ClaudeReaderTest, UnreadableFileIsNotCached)
{
    write("p/s.jsonl", claudeLine("2026-03-18T01:00:00Z", {"0", "0", "0", "5"}, "\"a\""), at("2026-03-18T09:00:00+08:00"));
    handOver(m_tree.root());
    runUnprivileged([&] {
        m_tree.chmod(".claude/projects/p/s.jsonl", 0);
        const QDateTime now = at("2026-03-18T09:32:00+08:00");
        const bool unreadableSkipped = m_collector.collect(sources(), now).todayMetrics.totalTokens == 0
                                       && m_collector.claudeCacheSize() == 0;
        m_tree.chmod(".claude/projects/p/s.jsonl", 0644);
        const bool readAgain = m_collector.collect(sources(), now).todayMetrics.totalTokens == 5
                               && m_collector.claudeCacheSize() == 1;
        EXPECT_TRUE(unreadableSkipped);
        EXPECT_TRUE(readAgain);
        return unreadableSkipped && readAgain;
    });
}

// Claude Code writes a resumed session into a new file that starts with a copy of the earlier
// turns: the same request under the same identities. A request counts once across all files,
// with its largest copy, on the day it was first written.
TEST_F(ClaudeReaderTest, ResumedSessionsCountEachRequestOnce)
{
    // Yesterday evening (local): R1 streamed in two lines; R2 cut short by the interruption.
    const QByteArray r1Partial = claudeLine("2026-03-17T14:00:00Z", {"100", "0", "1000", "10"}, "\"req_R1\"", "\"u1a\"", "\"msg_R1\"");
    const QByteArray r1 = claudeLine("2026-03-17T14:00:02Z", {"100", "0", "1000", "40"}, "\"req_R1\"", "\"u1b\"", "\"msg_R1\"");
    const QByteArray r2Partial = claudeLine("2026-03-17T14:05:00Z", {"200", "0", "0", "10"}, "\"req_R2\"", "\"u2a\"", "\"msg_R2\"");
    write("-home-u-proj/0b1e-original.jsonl", r1Partial + r1 + r2Partial, at("2026-03-17T22:06:00+08:00"));

    // Resumed this morning: the copies, R2's complete one stamped at the resume, then R3 in two
    // lines.
    const QByteArray r2 = claudeLine("2026-03-18T01:00:00Z", {"200", "0", "0", "50"}, "\"req_R2\"", "\"u2b\"", "\"msg_R2\"");
    const QByteArray r3Partial = claudeLine("2026-03-18T01:05:00Z", {"300", "0", "0", "20"}, "\"req_R3\"", "\"u3a\"", "\"msg_R3\"");
    const QByteArray r3 = claudeLine("2026-03-18T01:05:03Z", {"300", "0", "0", "60"}, "\"req_R3\"", "\"u3b\"", "\"msg_R3\"");
    write("-home-u-proj/7c2d-resumed.jsonl", r1 + r2 + r3Partial + r3, at("2026-03-18T09:06:00+08:00"));

    // Resumed again the same morning: copies of everything, then R4.
    const QByteArray r4 = claudeLine("2026-03-18T01:25:00Z", {"400", "0", "0", "70"}, "\"req_R4\"", "\"u4\"", "\"msg_R4\"");
    write("-home-u-proj/3a9f-again.jsonl", r1 + r2 + r3 + r4, at("2026-03-18T09:26:00+08:00"));

    // R1 1,140 and R2 250 on the 17th; R3 360 and R4 470 on the 18th.
    const AgentUsageSnapshot snapshot = m_collector.collect(sources(), at("2026-03-18T09:32:00+08:00"));
    const AgentProviderUsage& claude = snapshot.providers.front();
    EXPECT_EQ(claude.todayMetrics, (AgentTokenMetrics{360 + 470, 700, 130, 0, 2}));
    EXPECT_EQ(claude.weekMetrics, (AgentTokenMetrics{1140 + 250 + 830, 1000, 220, 1000, 3}));
    EXPECT_EQ(claude.monthMetrics, claude.weekMetrics);
    // The newest file's session holds what was first written in it.
    EXPECT_EQ(claude.currentSessionMetrics, (AgentTokenMetrics{470, 400, 70, 0, 1}));
    EXPECT_EQ(totals(snapshot.weeklyUsage), (std::vector<std::int64_t>{0, 1390, 830, 0, 0, 0, 0}));
    std::vector<std::int64_t> hourly(24, 0);
    hourly[9] = 830;
    EXPECT_EQ(totals(snapshot.hourlyUsage), hourly);

    std::vector<std::int64_t> sessions;
    for (const AgentActivitySession& session : m_collector.activitySessions())
        sessions.push_back(session.totalTokens);
    std::sort(sessions.begin(), sessions.end());
    EXPECT_EQ(sessions, (std::vector<std::int64_t>{360, 470, 1390}));

    // Unchanged, the rescan agrees; a new request in the newest file adds only itself.
    EXPECT_EQ(m_collector.collect(sources(), at("2026-03-18T09:32:00+08:00")).weekMetrics, claude.weekMetrics);
    m_tree.append(".claude/projects/-home-u-proj/3a9f-again.jsonl",
                  claudeLine("2026-03-18T01:30:00Z", {"5", "0", "0", "5"}, "\"req_R5\"", "\"u5\"", "\"msg_R5\""));
    m_tree.touch(".claude/projects/-home-u-proj/3a9f-again.jsonl", at("2026-03-18T09:31:00+08:00"));
    EXPECT_EQ(m_collector.collect(sources(), at("2026-03-18T09:32:00+08:00")).todayMetrics.totalTokens, 830 + 10);
}

// Identities made up from a record's time and position stand for one file only: two files whose
// records carry no identity never share a request.
TEST_F(ClaudeReaderTest, MadeUpIdentitiesNeverMatchAcrossFiles)
{
    const QByteArray anonymous = claudeLine("2026-03-18T01:00:00Z", {"0", "0", "0", "9"});
    write("p/a.jsonl", anonymous, at("2026-03-18T09:10:00+08:00"));
    write("p/b.jsonl", anonymous, at("2026-03-18T09:11:00+08:00"));
    EXPECT_EQ(m_collector.collect(sources(), at("2026-03-18T09:32:00+08:00")).todayMetrics.totalTokens, 18);
}

namespace {

// Marks a record as written by a side question or a subagent.
QByteArray sidechain(const QByteArray& line) { return "{\"isSidechain\":true," + line.mid(1); }

struct ClaudeFile {
    const char* path; // below the projects folder
    QByteArray contents;
    const char* modified;
};

QString projects(const QString& path) { return ".claude/projects/" + path; }

QList<AgentLogSource> claudeSources(const FixtureTree& tree)
{
    return {AgentLogSource{AgentLogProvider::claude,
                           AgentLogLocation{tree.path(".claude"), tree.path(".claude/projects")}}};
}

void writeFiles(FixtureTree& tree, const std::vector<ClaudeFile>& files)
{
    for (const ClaudeFile& file : files) {
        tree.write(projects(file.path), file.contents);
        tree.touch(projects(file.path), at(file.modified));
    }
}

// A cold scan, an unchanged rescan, each file read anew in turn while the others come from the
// cache, and a scan after the clean-up: `check` sees each.
void expectThroughTheCaches(FixtureTree& tree, AgentUsageCollector& collector, const std::vector<ClaudeFile>& files,
                            const QDateTime& now, const std::function<void(const AgentUsageSnapshot&)>& check)
{
    const auto scan = [&](const std::string& trace) {
        SCOPED_TRACE(trace);
        check(collector.collect(claudeSources(tree), now));
    };
    scan("cold");
    scan("unchanged");
    for (const ClaudeFile& file : files) {
        tree.touch(projects(file.path), at(file.modified).addSecs(1));
        scan(file.path);
    }
    collector.clearCaches();
    scan("after the clean-up");
}

// Every shape's files in a tree of their own, read by a collector of their own through the
// caches: `check(shape, collector, tree, snapshot)` after each scan.
template <typename Shapes, typename Check>
void expectShapesThroughTheCaches(const Shapes& shapes, const QDateTime& now, Check check)
{
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.shape);
        FixtureTree tree;
        writeFiles(tree, shape.files);
        AgentUsageCollector collector{shanghai(), {}};
        expectThroughTheCaches(tree, collector, shape.files, now,
                               [&](const AgentUsageSnapshot& snapshot) { check(shape, collector, tree, snapshot); });
    }
}

} // namespace

// Side questions and subagents ("isSidechain": true, in the session's file or in
// <session>/subagents/*.jsonl) replay messages of the main conversation with the message id of
// the original and a request id of their own: the original counts, once, whatever the order in
// which the files are read; the sidechain's own answers count.
TEST(ClaudeReaderShapes, SidechainReplaysCountOnceAndTheirOwnAnswersCount)
{
    // The main conversation's message: 760 tokens.
    const QByteArray parent = claudeLine("2026-03-18T01:00:00Z", {"10", "0", "700", "50"}, "\"req_P\"", "\"u-p\"", "\"msg_M\"");
    // Its replay in a sidechain, under a new request id and with a much larger cache read.
    const QByteArray replay
        = sidechain(claudeLine("2026-03-18T01:05:00Z", {"10", "0", "49950", "50"}, "\"req_S\"", "\"u-r\"", "\"msg_M\""));
    // The sidechain's own answer, 100 tokens, streamed in two lines.
    const QByteArray ownPartial
        = sidechain(claudeLine("2026-03-18T01:06:00Z", {"5", "0", "80", "1"}, "\"req_N\"", "\"u-n1\"", "\"msg_N\""));
    const QByteArray own
        = sidechain(claudeLine("2026-03-18T01:06:02Z", {"5", "0", "80", "15"}, "\"req_N\"", "\"u-n2\"", "\"msg_N\""));
    const char* const subagent = "-home-u-proj/sess/subagents/agent-a1.jsonl";

    const struct {
        const char* shape;
        std::vector<ClaudeFile> files;
        std::int64_t total;
        std::map<std::string, std::int64_t> sessions; // by session id
    } shapes[] = {
        {"nested subagent file read after the parent's",
         {{"-home-u-proj/sess.jsonl", parent, "2026-03-18T09:20:00+08:00"},
          {subagent, replay + ownPartial + own, "2026-03-18T09:07:00+08:00"}},
         860,
         {{"sess", 760}, {"agent-a1", 100}}},
        {"sidechain file read before the parent's",
         {{"-home-u-proj/sess.jsonl", parent, "2026-03-18T09:01:00+08:00"},
          {subagent, replay + ownPartial + own, "2026-03-18T09:20:00+08:00"}},
         860,
         {{"sess", 760}, {"agent-a1", 100}}},
        {"side question in the session's own file",
         {{"-home-u-proj/sess.jsonl", parent + replay + ownPartial + own, "2026-03-18T09:20:00+08:00"}},
         860,
         {{"sess", 860}}},
        {"replay under the request id of the sidechain's own answer",
         {{"-home-u-proj/sess.jsonl", parent, "2026-03-18T09:01:00+08:00"},
          {subagent,
           sidechain(claudeLine("2026-03-18T01:05:00Z", {"10", "0", "49950", "50"}, "\"req_N\"", "\"u-r\"", "\"msg_M\""))
               + ownPartial + own,
           "2026-03-18T09:20:00+08:00"}},
         860,
         {{"sess", 760}, {"agent-a1", 100}}},
        {"the sidechain's own answers only",
         {{subagent,
           ownPartial + own
               + sidechain(claudeLine("2026-03-18T01:08:00Z", {"0", "200", "0", "0"}, "\"req_N2\"", "\"u-n3\"", "\"msg_N2\"")),
           "2026-03-18T09:20:00+08:00"}},
         300,
         {{"agent-a1", 300}}},
        {"a replayed message whose original is not in the scan",
         {{"-home-u-proj/old.jsonl", parent, "2026-02-27T09:00:00+08:00"}, {subagent, replay, "2026-03-18T09:20:00+08:00"}},
         50'010,
         {{"agent-a1", 50'010}}},
        {"two subagents of a resumed session replay the same message",
         {{"-home-u-proj/sess.jsonl", parent, "2026-03-18T09:01:00+08:00"},
          {"-home-u-proj/resumed.jsonl",
           parent + claudeLine("2026-03-18T01:30:00Z", {"0", "0", "0", "40"}, "\"req_Q\"", "\"u-q\"", "\"msg_Q\""),
           "2026-03-18T09:31:00+08:00"},
          {subagent, replay, "2026-03-18T09:10:00+08:00"},
          {"-home-u-proj/resumed/subagents/agent-b2.jsonl",
           sidechain(claudeLine("2026-03-18T01:31:00Z", {"0", "0", "60000", "9"}, "\"req_S3\"", "\"u-r3\"", "\"msg_M\"")),
           "2026-03-18T09:30:00+08:00"}},
         800,
         {{"sess", 760}, {"resumed", 40}}},
    };

    const QDateTime now = at("2026-03-18T09:32:00+08:00");
    const auto check = [](const auto& shape, const AgentUsageCollector& collector, const FixtureTree&,
                          const AgentUsageSnapshot& snapshot) {
        EXPECT_EQ(snapshot.todayMetrics.totalTokens, shape.total);
        EXPECT_EQ(snapshot.monthMetrics.totalTokens, shape.total);
        std::map<std::string, std::int64_t> sessions;
        for (const AgentActivitySession& session : collector.activitySessions())
            sessions[session.sessionID.toStdString()] = session.totalTokens;
        EXPECT_EQ(sessions, shape.sessions);
    };
    expectShapesThroughTheCaches(shapes, now, check);
}

// Claude Code's own model calls (a /compact, an automatic compaction) go into a record file below
// the session's subagents/ folder rather than into the transcript.

namespace {

const char* const transcript = "-home-u-proj/7f3e.jsonl";
const char* const calls = "-home-u-proj/7f3e/subagents/model-calls/calls.jsonl.record";

// The activity sessions' token totals, by the file's path below the projects folder.
std::map<std::string, std::int64_t> sessionsByFile(const AgentUsageCollector& collector, const FixtureTree& tree)
{
    const QString prefix = "claude:" + tree.path(".claude/projects") + "/";
    std::map<std::string, std::int64_t> sessions;
    for (const AgentActivitySession& session : collector.activitySessions())
        sessions[session.id.mid(prefix.size()).toStdString()] = session.totalTokens;
    return sessions;
}

const ClaudeUsage compaction{"1003", "303", "300", "13"}; // 1,619
const ClaudeUsage otherCompaction{"2000", "0", "500", "40"}; // 2,540

} // namespace

// The scan is on Wednesday 2026-03-18, 09:32 in Shanghai; the week began on Monday the 16th.
TEST(ClaudeModelCalls, EachCallCountsOnceOnItsOwnDay)
{
    // The session's own reply today: 100 tokens.
    const QByteArray reply = claudeLine("2026-03-18T01:00:00Z", {"10", "0", "80", "10"}, "\"req_T\"", "\"u-t\"", "\"msg_T\"");

    const struct {
        const char* shape;
        std::vector<ClaudeFile> files;
        std::int64_t today, week, month;
        std::vector<std::int64_t> weekly; // Monday to Sunday
        std::map<std::string, std::int64_t> sessions;
    } shapes[] = {
        {"a compaction yesterday counts its four figures on its own day",
         {{transcript, reply, "2026-03-18T09:01:00+08:00"},
          {calls, claudeModelCall("7f3e", "2026-03-17T02:59:50Z", "2026-03-17T03:00:00Z", "\"req_K1\"", compaction),
           "2026-03-17T11:00:00+08:00"}},
         100, 1719, 1719, {0, 1619, 100, 0, 0, 0, 0},
         {{transcript, 1719}}},
        {"a call sent and not yet answered counts nothing",
         {{transcript, reply, "2026-03-18T09:01:00+08:00"},
          {calls, claudeCallSent("7f3e", "2026-03-18T01:20:00Z"), "2026-03-18T09:20:00+08:00"}},
         100, 100, 100, {0, 0, 100, 0, 0, 0, 0},
         {{transcript, 100}}},
        {"an answer with no usage counts nothing; an aborted one with usage counts",
         {{transcript, reply, "2026-03-18T09:01:00+08:00"},
          {calls,
           claudeCallSent("7f3e", "2026-03-18T01:10:00Z")
               + claudeCallCame("7f3e", "2026-03-18T01:10:05Z", "\"req_K2\"", std::nullopt, true)
               + claudeCallSent("7f3e", "2026-03-18T01:11:00Z")
               + claudeCallCame("7f3e", "2026-03-18T01:11:04Z", "\"req_K3\"", ClaudeUsage{"40", "0", "0", "10"}, true),
           "2026-03-18T09:12:00+08:00"}},
         150, 150, 150, {0, 0, 150, 0, 0, 0, 0},
         {{transcript, 150}}},
        {"answers without a request id count each on their own",
         {{calls,
           claudeModelCall("7f3e", "2026-03-18T01:10:00Z", "2026-03-18T01:10:05Z", {}, compaction)
               + claudeModelCall("7f3e", "2026-03-18T01:30:00Z", "2026-03-18T01:30:05Z", {}, compaction),
           "2026-03-18T09:31:00+08:00"}},
         3238, 3238, 3238, {0, 0, 3238, 0, 0, 0, 0},
         {{calls, 3238}}},
        {"a call the transcript also holds as an assistant entry counts once",
         {{transcript,
           reply + claudeLine("2026-03-18T01:40:00Z", {"1003", "303", "300", "13"}, "\"req_K1\"", "\"u-k\"", "\"msg_K\""),
           "2026-03-18T09:41:00+08:00"},
          {calls, claudeModelCall("7f3e", "2026-03-18T01:39:50Z", "2026-03-18T01:40:01Z", "\"req_K1\"", compaction),
           "2026-03-18T09:40:01+08:00"}},
         1719, 1719, 1719, {0, 0, 1719, 0, 0, 0, 0},
         {{transcript, 1719}}},
        {"the call's record written first, the transcript's partial copy later",
         {{transcript,
           reply + claudeLine("2026-03-18T01:40:05Z", {"1003", "303", "300", "1"}, "\"req_K1\"", "\"u-k\"", "\"msg_K\""),
           "2026-03-18T09:41:00+08:00"},
          {calls, claudeModelCall("7f3e", "2026-03-18T01:39:50Z", "2026-03-18T01:40:01Z", "\"req_K1\"", compaction),
           "2026-03-18T09:40:01+08:00"}},
         1719, 1719, 1719, {0, 0, 1719, 0, 0, 0, 0},
         {{transcript, 1719}}},
        // The record's own lines are a sidechain's ("isSidechain": true, "agentId": "model-calls"):
        // a transcript of that sidechain replays the conversation the call sent under the call's
        // request id, then holds the call's answer.
        {"a call a sidechain's transcript also holds as an assistant entry counts once",
         {{transcript, reply, "2026-03-18T09:01:00+08:00"},
          {"-home-u-proj/7f3e/subagents/agent-model-calls.jsonl",
           sidechain(claudeLine("2026-03-18T01:39:50Z", {"10", "0", "9000", "10"}, "\"req_K1\"", "\"u-r\"", "\"msg_T\""))
               + sidechain(claudeLine("2026-03-18T01:40:00Z", {"1003", "303", "300", "13"}, "\"req_K1\"", "\"u-k\"",
                                      "\"msg_K\"")),
           "2026-03-18T09:41:00+08:00"},
          {calls, claudeModelCall("7f3e", "2026-03-18T01:39:50Z", "2026-03-18T01:40:01Z", "\"req_K1\"", compaction),
           "2026-03-18T09:40:01+08:00"}},
         1719, 1719, 1719, {0, 0, 1719, 0, 0, 0, 0},
         {{transcript, 100}, {"-home-u-proj/7f3e/subagents/agent-model-calls.jsonl", 1619}}},
        {"two sessions' record files count their own calls",
         {{calls, claudeModelCall("7f3e", "2026-03-18T01:10:00Z", "2026-03-18T01:10:05Z", "\"req_K1\"", compaction),
           "2026-03-18T09:11:00+08:00"},
          {"-home-u-proj/a41c/subagents/model-calls/calls.jsonl.record",
           claudeModelCall("a41c", "2026-03-16T07:00:00Z", "2026-03-16T07:00:09Z", "\"req_K9\"", otherCompaction),
           "2026-03-16T15:01:00+08:00"}},
         1619, 4159, 4159, {2540, 0, 1619, 0, 0, 0, 0},
         {{calls, 1619}, {"-home-u-proj/a41c/subagents/model-calls/calls.jsonl.record", 2540}}},
        {"a record file outside a session's subagents folder is not read",
         {{transcript, reply, "2026-03-18T09:01:00+08:00"},
          {"-home-u-proj/calls.jsonl.record",
           claudeModelCall("7f3e", "2026-03-18T01:10:00Z", "2026-03-18T01:10:05Z", "\"req_K1\"", compaction),
           "2026-03-18T09:11:00+08:00"},
          {"-home-u-proj/7f3e/model-calls/calls.jsonl.record",
           claudeModelCall("7f3e", "2026-03-18T01:10:00Z", "2026-03-18T01:10:05Z", "\"req_K2\"", compaction),
           "2026-03-18T09:11:00+08:00"}},
         100, 100, 100, {0, 0, 100, 0, 0, 0, 0},
         {{transcript, 100}}},
        {"a record file last written before the month is not listed",
         {{transcript, reply, "2026-03-18T09:01:00+08:00"},
          {calls, claudeModelCall("7f3e", "2026-03-02T01:10:00Z", "2026-03-02T01:10:05Z", "\"req_K1\"", compaction),
           "2026-02-28T09:11:00+08:00"}},
         100, 100, 100, {0, 0, 100, 0, 0, 0, 0},
         {{transcript, 100}}},
    };

    const QDateTime now = at("2026-03-18T09:32:00+08:00");
    const auto check = [](const auto& shape, const AgentUsageCollector& collector, const FixtureTree& tree,
                          const AgentUsageSnapshot& snapshot) {
        EXPECT_EQ(snapshot.todayMetrics.totalTokens, shape.today);
        EXPECT_EQ(snapshot.weekMetrics.totalTokens, shape.week);
        EXPECT_EQ(snapshot.monthMetrics.totalTokens, shape.month);
        EXPECT_EQ(totals(snapshot.weeklyUsage), shape.weekly);
        EXPECT_EQ(sessionsByFile(collector, tree), shape.sessions);
    };
    expectShapesThroughTheCaches(shapes, now, check);
}

// A session with one /compact: the transcript's replies add up to 4,754 tokens, and the
// transcript's own running cost line says 8,095 with the compaction's call.
TEST(ClaudeModelCalls, OneCompactAddsItsCallToTheSession)
{
    FixtureTree tree;
    const QByteArray session = "7f3e";
    const QByteArray lines
        // 3 + 1,200 + 0 + 45 = 1,248
        = claudeLine("2026-03-18T00:10:00Z", {"3", "1200", "0", "45"}, "\"req_1\"", "\"u-1\"", "\"msg_1\"")
          // Streamed in two lines, the larger counts: 3 + 310 + 1,200 + 140 = 1,653
          + claudeLine("2026-03-18T00:12:00Z", {"3", "310", "1200", "12"}, "\"req_2\"", "\"u-2a\"", "\"msg_2\"")
          + claudeLine("2026-03-18T00:12:04Z", {"3", "310", "1200", "140"}, "\"req_2\"", "\"u-2b\"", "\"msg_2\"")
          // 3 + 152 + 1,510 + 188 = 1,853
          + claudeLine("2026-03-18T00:15:00Z", {"3", "152", "1510", "188"}, "\"req_3\"", "\"u-3\"", "\"msg_3\"")
          // What /compact leaves in the transcript: a boundary and the summary, no usage.
          + "{\"type\":\"system\",\"subtype\":\"compact_boundary\",\"timestamp\":\"2026-03-18T00:20:30Z\","
            "\"compactMetadata\":{\"trigger\":\"manual\",\"preTokens\":4754}}\n"
          + "{\"type\":\"user\",\"isCompactSummary\":true,\"timestamp\":\"2026-03-18T00:20:30Z\",\"message\":"
            "{\"role\":\"user\",\"content\":\"The assistant fixed the build.\"}}\n";
    writeFiles(tree, {{transcript, lines, "2026-03-18T08:20:31+08:00"},
                      // 2,710 + 303 + 300 + 28 = 3,341
                      {calls,
                       claudeModelCall(session, "2026-03-18T00:20:00Z", "2026-03-18T00:20:29Z", "\"req_C\"",
                                       ClaudeUsage{"2710", "303", "300", "28"}),
                       "2026-03-18T08:20:29+08:00"}});

    AgentUsageCollector collector{shanghai(), {}};
    const AgentUsageSnapshot snapshot = collector.collect(claudeSources(tree), at("2026-03-18T09:32:00+08:00"));
    // Input with cache creation: 1,203 + 313 + 155 + 3,013; output 45 + 140 + 188 + 28; cache
    // reads 0 + 1,200 + 1,510 + 300.
    // One conversation: one session, whose calls are its own.
    EXPECT_EQ(snapshot.todayMetrics, (AgentTokenMetrics{8095, 4684, 401, 3010, 1}));
    std::vector<std::int64_t> hourly(24, 0);
    hourly[8] = 8095;
    EXPECT_EQ(totals(snapshot.hourlyUsage), hourly);
    EXPECT_EQ(sessionsByFile(collector, tree), (std::map<std::string, std::int64_t>{{transcript, 8095}}));
    ASSERT_EQ(collector.activitySessions().size(), 1);
    EXPECT_EQ(collector.activitySessions().constFirst().sessionID, QString::fromLatin1(session));
    EXPECT_EQ(collector.activitySessions().constFirst().lastActivity, at("2026-03-18T08:20:29+08:00"))
        << "the call was the conversation's last activity";
}

// The current session is the conversation with the newest activity, its calls included, whether
// its last activity was a reply or a compaction's call.
TEST(ClaudeModelCalls, TheCurrentSessionHoldsItsCalls)
{
    const QByteArray reply = claudeLine("2026-03-18T01:00:00Z", {"10", "0", "80", "10"}, "\"req_T\"", "\"u-t\"", "\"msg_T\"");
    const QByteArray later = claudeLine("2026-03-18T01:30:00Z", {"3", "0", "1200", "7"}, "\"req_U\"", "\"u-u\"", "\"msg_U\"");
    // An older conversation of another project, 40 tokens.
    const ClaudeFile other{"-home-u-other/51d0.jsonl", claudeLine("2026-03-17T01:00:00Z", {"30", "0", "0", "10"}, "\"req_O\""),
                           "2026-03-17T09:01:00+08:00"};
    const ClaudeFile call{calls, claudeModelCall("7f3e", "2026-03-18T01:10:00Z", "2026-03-18T01:10:05Z", "\"req_K1\"", compaction),
                          "2026-03-18T09:10:05+08:00"};
    const struct {
        const char* shape;
        std::vector<ClaudeFile> files;
        AgentTokenMetrics current;
    } shapes[] = {
        {"the compaction's call came last",
         {other, {transcript, reply, "2026-03-18T09:01:00+08:00"}, call},
         AgentTokenMetrics{1719, 1316, 23, 380, 1}},
        {"a reply came after the compaction",
         {other, {transcript, reply + later, "2026-03-18T09:30:00+08:00"}, call},
         AgentTokenMetrics{2929, 1319, 30, 1580, 1}},
        {"the transcript was last written before the month",
         {other, {transcript, claudeLine("2026-02-20T01:00:00Z", {"10", "0", "80", "10"}, "\"req_F\""), "2026-02-20T09:01:00+08:00"},
          call},
         AgentTokenMetrics{1619, 1306, 13, 300, 1}},
    };
    const QDateTime now = at("2026-03-18T09:32:00+08:00");
    const auto check = [](const auto& shape, const AgentUsageCollector&, const FixtureTree&,
                          const AgentUsageSnapshot& snapshot) {
        EXPECT_EQ(snapshot.currentSessionMetrics, shape.current);
    };
    expectShapesThroughTheCaches(shapes, now, check);
}

// A record file is read again when it changes, and not while it stays as it was.
TEST(ClaudeModelCalls, RecordFileIsReadAgainOnlyWhenChanged)
{
    FixtureTree tree;
    const QByteArray first = claudeModelCall("7f3e", "2026-03-18T01:10:00Z", "2026-03-18T01:10:05Z", "\"req_K1\"", compaction);
    writeFiles(tree, {{calls, first, "2026-03-18T09:11:00+08:00"}});
    AgentUsageCollector collector{shanghai(), {}};
    const QDateTime now = at("2026-03-18T09:32:00+08:00");
    Openings openings(QFileInfo(tree.path(projects(calls))).path());
    EXPECT_EQ(collector.collect(claudeSources(tree), now).todayMetrics.totalTokens, 1619);
    EXPECT_GT(openings.take().files, 0);
    EXPECT_EQ(collector.collect(claudeSources(tree), now).todayMetrics.totalTokens, 1619);
    EXPECT_EQ(openings.take().files, 0) << "a file left as it was is not opened again";

    // Other bytes of the same size and time: the change time tells.
    QByteArray same = first;
    same.replace("\"input_tokens\":1003", "\"input_tokens\":9003");
    writeFiles(tree, {{calls, same, "2026-03-18T09:11:00+08:00"}});
    EXPECT_EQ(collector.collect(claudeSources(tree), now).todayMetrics.totalTokens, 9619);

    // Appended to: read again.
    writeFiles(tree, {{calls,
                       first
                           + claudeModelCall("7f3e", "2026-03-18T01:25:00Z", "2026-03-18T01:25:07Z", "\"req_K2\"",
                                             otherCompaction),
                       "2026-03-18T09:25:07+08:00"}});
    EXPECT_EQ(collector.collect(claudeSources(tree), now).todayMetrics.totalTokens, 1619 + 2540);
    EXPECT_EQ(collector.claudeCacheSize(), 1u);
}

// What a transcript may not be, a record file may not be either: a link, a FIFO, a line over the
// line cap. Beside it lies a transcript of 100 tokens that is read.
TEST(ClaudeModelCalls, RecordFilesAreRefusedLikeTranscripts)
{
    const QByteArray reply = claudeLine("2026-03-18T01:00:00Z", {"10", "0", "80", "10"}, "\"req_T\"", "\"u-t\"", "\"msg_T\"");
    const QByteArray call = claudeModelCall("7f3e", "2026-03-18T01:10:00Z", "2026-03-18T01:10:05Z", "\"req_K1\"", compaction);
    // A usage line padded past the 16 MiB line cap, then one that counts.
    const QByteArray padding(17 << 20, 'x');
    QByteArray longAnswer = claudeCallCame("7f3e", "2026-03-18T01:20:05Z", "\"req_K2\"", otherCompaction);
    longAnswer.replace("\"durationMs\":5210", "\"note\":\"" + padding + "\"");
    QByteArray longReply = claudeLine("2026-03-18T01:20:00Z", {"2000", "0", "500", "40"}, "\"req_L\"");
    longReply.replace("\"role\":\"assistant\"", "\"role\":\"assistant\",\"content\":\"" + padding + "\"");
    const QByteArray otherReply = claudeLine("2026-03-18T01:30:00Z", {"5", "0", "0", "5"}, "\"req_O\"");

    const char* const otherTranscript = "-home-u-proj/9b2a.jsonl";
    enum class Make { link, fifo, file };
    const struct {
        const char* shape;
        const char* path;
        Make make;
        QByteArray contents;
        std::int64_t today; // the 100 of the transcript beside it included
    } shapes[] = {
        {"a record file that is a link", calls, Make::link, call, 100},
        {"a transcript that is a link", otherTranscript, Make::link, call + reply, 100},
        {"a record file that is a FIFO", calls, Make::fifo, {}, 100},
        {"a transcript that is a FIFO", otherTranscript, Make::fifo, {}, 100},
        {"a record file with a line over the cap", calls, Make::file, longAnswer + call, 1719},
        {"a transcript with a line over the cap", otherTranscript, Make::file, longReply + otherReply, 110},
    };

    const QDateTime now = at("2026-03-18T09:32:00+08:00");
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.shape);
        FixtureTree tree;
        writeFiles(tree, {{transcript, reply, "2026-03-18T09:01:00+08:00"}});
        const QString path = projects(shape.path);
        switch (shape.make) {
        case Make::link:
            tree.write("elsewhere/target", shape.contents);
            tree.mkdir(path.section('/', 0, -2));
            tree.symlink(path, tree.path("elsewhere/target"));
            break;
        case Make::fifo:
            tree.fifo(path);
            break;
        case Make::file:
            writeFiles(tree, {{shape.path, shape.contents, "2026-03-18T09:31:00+08:00"}});
            break;
        }
        AgentUsageCollector collector{shanghai(), {}};
        AgentUsageSnapshot snapshot;
        // A reader that waits for a FIFO's writer waits for good; reading the 17 MiB lines on a busy
        // machine under the sanitizers takes seconds, so the bound is generous.
        EXPECT_TRUE(returnsWithoutAWriter([&] { snapshot = collector.collect(claudeSources(tree), now); },
                                          {tree.path(path)}, std::chrono::seconds(60)));
        EXPECT_EQ(snapshot.todayMetrics.totalTokens, shape.today);
    }
}

// A line whose counters no model call can reach (a damaged write, a hand-edited log: 1e30, 2^63)
// is set aside like any malformed line. The lines beside it count, and the ranges, the days and
// the session show their sum rather than the 64-bit limit. The scan is on Wednesday 2026-03-18,
// 09:32 in Shanghai.
TEST(ClaudeDamagedCounters, ALineBeyondAnyCallCostsOnlyItself)
{
    // Tuesday: 100 tokens; Wednesday: 10 tokens.
    const QByteArray yesterday = claudeLine("2026-03-17T03:00:00Z", {"10", "0", "80", "10"}, "\"req_Y\"", "\"u-y\"", "\"msg_Y\"");
    const QByteArray today = claudeLine("2026-03-18T01:00:00Z", {"3", "0", "0", "7"}, "\"req_T\"", "\"u-t\"", "\"msg_T\"");
    const auto damaged = [](ClaudeUsage usage) {
        return claudeLine("2026-03-18T01:10:00Z", usage, "\"req_D\"", "\"u-d\"", "\"msg_D\"");
    };
    const QByteArray call = claudeModelCall("7f3e", "2026-03-18T01:20:00Z", "2026-03-18T01:20:05Z", "\"req_K1\"", compaction);
    const auto damagedCall = [](ClaudeUsage usage) {
        return claudeModelCall("7f3e", "2026-03-18T01:25:00Z", "2026-03-18T01:25:05Z", "\"req_K2\"", usage);
    };
    const char* const written = "2026-03-18T09:30:00+08:00";

    const struct {
        const char* shape;
        std::vector<ClaudeFile> files;
        std::int64_t today;
    } shapes[] = {
        {"input of 1e30", {{transcript, yesterday + damaged({"1e30", "0", "0", "5"}) + today, written}}, 10},
        {"output of 2^63", {{transcript, yesterday + damaged({"3", "0", "0", "9223372036854775808"}) + today, written}}, 10},
        {"cache read of 2^64 - 1",
         {{transcript, yesterday + damaged({"0", "0", "18446744073709551615", "5"}) + today, written}}, 10},
        {"cache creation of 2^63 written as text",
         {{transcript, yesterday + damaged({"0", "\"9223372036854775808\"", "0", "5"}) + today, written}}, 10},
        {"one token beyond 10^12", {{transcript, yesterday + damaged({"1000000000001", "0", "0", "5"}) + today, written}}, 10},
        {"exactly 10^12 still counts",
         {{transcript, yesterday + damaged({"1000000000000", "0", "0", "0"}) + today, written}}, 10 + 1'000'000'000'000},
        {"input half a token past 10^12",
         {{transcript, yesterday + damaged({"1000000000000.5", "0", "0", "5"}) + today, written}}, 10},
        {"input and cache read each within 10^12, adding up past it",
         {{transcript, yesterday + damaged({"600000000000", "0", "600000000000", "5"}) + today, written}}, 10},
        {"fractional counters adding up past 10^12",
         {{transcript, yesterday + damaged({"500000000000.5", "500000000000.5", "0", "0"}) + today, written}}, 10},
        {"counters adding up to exactly 10^12 still count",
         {{transcript, yesterday + damaged({"999999999000", "0", "995", "5"}) + today, written}}, 10 + 1'000'000'000'000},
        {"a streamed request whose later copy is damaged keeps its sound copy",
         {{transcript, yesterday + damaged({"0", "0", "0", "5"}) + damaged({"1e30", "0", "0", "6"}) + today, written}},
         15},
        {"a streamed request whose first copy is damaged counts its sound copy",
         {{transcript, yesterday + damaged({"1e30", "0", "0", "6"}) + damaged({"0", "0", "0", "5"}) + today, written}},
         15},
        {"a record file's call of 1e30 beside a sound one",
         {{transcript, yesterday + today, written}, {calls, call + damagedCall({"1e30", "0", "0", "5"}), written}},
         10 + 1619},
        {"a record file's call of 2^63",
         {{transcript, yesterday + today, written},
          {calls, damagedCall({"0", "0", "9223372036854775808", "5"}) + call, written}},
         10 + 1619},
    };

    const QDateTime now = at("2026-03-18T09:32:00+08:00");
    const auto check = [](const auto& shape, const AgentUsageCollector& collector, const FixtureTree& tree,
                          const AgentUsageSnapshot& snapshot) {
        EXPECT_EQ(snapshot.todayMetrics.totalTokens, shape.today);
        EXPECT_EQ(snapshot.weekMetrics.totalTokens, 100 + shape.today);
        EXPECT_EQ(snapshot.monthMetrics.totalTokens, 100 + shape.today);
        EXPECT_EQ(totals(snapshot.weeklyUsage), (std::vector<std::int64_t>{0, 100, shape.today, 0, 0, 0, 0}));
        EXPECT_EQ(sessionsByFile(collector, tree), (std::map<std::string, std::int64_t>{{transcript, 100 + shape.today}}));
    };
    expectShapesThroughTheCaches(shapes, now, check);
}
