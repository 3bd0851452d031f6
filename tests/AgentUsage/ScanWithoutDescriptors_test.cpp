// A scan while the process has no descriptor left, its soft limit reached by other work: a reader
// can then neither list nor open the agent's files, and would give nothing for files that are
// there. What the agent's last whole read gave stands, the agent is named among those whose figures
// may be incomplete, and once descriptors are free again the next scan reads the files as they are.
#include "AgentLogFixtures.h"
#include "OpenClawFixtures.h"
#include "SqliteFixture.h"

#include "AgentUsage/AgentUsageCollector.h"
#include "support/FixtureTree.h"

#include <QDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace AgentLogFixtures;

namespace {

// Wednesday 2026-03-18, 09:32 in Shanghai.
const QDateTime scanTime = at("2026-03-18T09:32:00+08:00");

// Every descriptor this process may open taken, for the life of the object: the soft limit lowered
// to a little above the descriptors open now, and the numbers below it filled with copies of one.
class DescriptorsUsedUp {
public:
    DescriptorsUsedUp()
    {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        int highest = 0;
        for (const QString& fd : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System))
            highest = std::max(highest, fd.toInt());
        rlimit low = m_saved;
        low.rlim_cur = std::min(m_saved.rlim_cur, rlim_t(highest) + 64);
        ::setrlimit(RLIMIT_NOFILE, &low);
        int fd = -1;
        while ((fd = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0)) >= 0)
            m_taken.push_back(fd);
        m_usedUp = errno == EMFILE;
    }
    ~DescriptorsUsedUp()
    {
        for (const int fd : m_taken)
            ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &m_saved);
    }
    DescriptorsUsedUp(const DescriptorsUsedUp&) = delete;
    DescriptorsUsedUp& operator=(const DescriptorsUsedUp&) = delete;

    bool usedUp() const { return m_usedUp; }

private:
    rlimit m_saved{};
    std::vector<int> m_taken;
    bool m_usedUp = false;
};

QByteArray openCodeMessage(const char* id, const QDateTime& when, int input, int output)
{
    const QByteArray ms = QByteArray::number(when.toMSecsSinceEpoch());
    return "INSERT INTO message VALUES ('" + QByteArray(id) + "', 'ses_a', " + ms + ", " + ms
        + ", '{\"role\":\"assistant\",\"time\":{\"created\":" + ms + ",\"completed\":" + ms
        + "},\"tokens\":{\"input\":" + QByteArray::number(input) + ",\"output\":" + QByteArray::number(output)
        + ",\"reasoning\":0,\"cache\":{\"read\":0,\"write\":0}}}');";
}

QByteArray openClawEvent(int seq, const char* id, const QDateTime& when, int input, int output)
{
    return "INSERT INTO transcript_events (session_id, seq, created_at, event_json) VALUES ('s1', "
        + QByteArray::number(seq) + ", 0, '" + OpenClawFixtures::record(id, when.toSecsSinceEpoch(), input, output) + "');";
}

// One agent's files: written with 120 tokens of today, then 30 more added.
struct AgentFiles {
    const char* name;
    AgentLogProvider::Value provider;
    AgentLogLocation location;
    std::function<void(FixtureTree&)> write;
    std::function<void(FixtureTree&)> addUsage;
};

} // namespace

TEST(ScanWithoutDescriptors, WhatWasReadStandsAndTheAgentIsNamed)
{
    const QDateTime earlier = scanTime.addSecs(-3600);
    const QDateTime later = scanTime.addSecs(-600);
    FixtureTree tree;
    const AgentFiles agents[] = {
        {"OpenCode channel database", AgentLogProvider::opencode, {tree.path("opencode"), tree.path("opencode")},
         [&](FixtureTree& t) {
             t.mkdir("opencode");
             SqliteWriter(t.path("opencode/opencode-beta.db"))
                 .exec("CREATE TABLE message (id TEXT PRIMARY KEY, session_id TEXT NOT NULL, time_created INTEGER NOT NULL, "
                       "time_updated INTEGER NOT NULL, data TEXT NOT NULL);"
                       + openCodeMessage("msg_1", earlier, 100, 20));
         },
         [&](FixtureTree& t) { SqliteWriter(t.path("opencode/opencode-beta.db")).exec(openCodeMessage("msg_2", later, 20, 10)); }},
        {"Hermes database", AgentLogProvider::hermes, {tree.path(".hermes"), tree.path(".hermes")},
         [&](FixtureTree& t) {
             t.mkdir(".hermes");
             SqliteWriter(t.path(".hermes/state.db"))
                 .exec("CREATE TABLE sessions (id TEXT, started_at REAL, ended_at REAL, last_activity_at REAL, "
                       "input_tokens INTEGER, output_tokens INTEGER);"
                       "INSERT INTO sessions VALUES ('h1', " + QByteArray::number(earlier.toSecsSinceEpoch())
                       + ", NULL, NULL, 100, 20);");
         },
         [&](FixtureTree& t) {
             SqliteWriter(t.path(".hermes/state.db"))
                 .exec("UPDATE sessions SET output_tokens = 50, last_activity_at = "
                       + QByteArray::number(later.toSecsSinceEpoch()));
         }},
        {"OpenClaw store", AgentLogProvider::openclaw, {tree.path(".openclaw"), tree.path(".openclaw/agents")},
         [&](FixtureTree& t) {
             t.mkdir(".openclaw/agents/main/sessions");
             SqliteWriter(t.path(".openclaw/agents/main/sessions/sessions.db"))
                 .exec(OpenClawFixtures::eventsTable + openClawEvent(1, "e1", earlier, 100, 20));
         },
         [&](FixtureTree& t) {
             SqliteWriter(t.path(".openclaw/agents/main/sessions/sessions.db")).exec(openClawEvent(2, "e2", later, 20, 10));
         }},
        {"Claude Code transcript", AgentLogProvider::claude, {tree.path(".claude"), tree.path(".claude/projects")},
         [&](FixtureTree& t) {
             t.write(".claude/projects/p1/sess-1.jsonl", claudeLine(iso(earlier), {"100", "0", "0", "20"}, "\"req_A\""));
             t.touch(".claude/projects/p1/sess-1.jsonl", earlier);
         },
         [&](FixtureTree& t) {
             t.append(".claude/projects/p1/sess-1.jsonl", claudeLine(iso(later), {"20", "0", "0", "10"}, "\"req_B\""));
             t.touch(".claude/projects/p1/sess-1.jsonl", later);
         }},
    };
    for (const AgentFiles& agent : agents) {
        SCOPED_TRACE(agent.name);
        agent.write(tree);
        AgentUsageCollector collector(shanghai());
        const QList<AgentLogSource> sources{AgentLogSource{agent.provider, agent.location}};
        const AgentUsageSnapshot first = collector.collect(sources, scanTime);
        EXPECT_EQ(first.todayMetrics.totalTokens, 120);
        EXPECT_FALSE(first.scanStatus.has_value());

        agent.addUsage(tree);
        AgentUsageSnapshot starved;
        {
            const DescriptorsUsedUp usedUp;
            ASSERT_TRUE(usedUp.usedUp());
            starved = collector.collect(sources, scanTime);
        }
        EXPECT_EQ(starved.todayMetrics.totalTokens, 120) << "what the last whole read gave";
        ASSERT_EQ(starved.providers.size(), 1);
        EXPECT_TRUE(starved.providers.front().isDetected);
        EXPECT_EQ(starved.scanStatus, AgentScanStatus::incompleteLogs({AgentLogProvider(agent.provider).title()}));

        const AgentUsageSnapshot again = collector.collect(sources, scanTime);
        EXPECT_EQ(again.todayMetrics.totalTokens, 150);
        EXPECT_FALSE(again.scanStatus.has_value());
    }
}
