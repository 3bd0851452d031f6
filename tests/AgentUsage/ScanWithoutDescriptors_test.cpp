// A scan while the process has no descriptor left, its soft limit reached by other work: a reader
// can then neither list nor open the agent's files, and would give nothing for files that are
// there. What the agent's last whole read gave stands, the agent is named among those whose figures
// may be incomplete, and once descriptors are free again the next scan reads the files as they are.
#include "AgentLogFixtures.h"
#include "OpenClawFixtures.h"
#include "ReadOnlyScan.h"
#include "SqliteFixture.h"

#include "AgentUsage/AgentUsageCollector.h"
#include "support/FixtureTree.h"

#include <QDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace AgentLogFixtures;

namespace {

// Wednesday 2026-03-18, 09:32 in Shanghai.
const QDateTime scanTime = at("2026-03-18T09:32:00+08:00");

// Every descriptor this process may open taken but `leftFree` of them, for the life of the object:
// the soft limit lowered to a little above the descriptors open now, and the numbers below it
// filled with copies of one.
class DescriptorsUsedUp {
public:
    // How many descriptors the lowered limit leaves above those open now.
    static constexpr int headroom = 64;

    explicit DescriptorsUsedUp(int leftFree = 0)
    {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        int highest = 0;
        for (const QString& fd : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System))
            highest = std::max(highest, fd.toInt());
        rlimit low = m_saved;
        low.rlim_cur = std::min(m_saved.rlim_cur, rlim_t(highest) + headroom);
        ::setrlimit(RLIMIT_NOFILE, &low);
        int fd = -1;
        while ((fd = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0)) >= 0)
            m_taken.push_back(fd);
        m_usedUp = errno == EMFILE && leftFree <= int(m_taken.size());
        for (int i = 0; i < leftFree && !m_taken.empty(); ++i) {
            ::close(m_taken.back());
            m_taken.pop_back();
        }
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

// A database read from a private copy, its writer having left a log without its index, while only
// a few descriptors are free: the scan may run out at any of the opens that read it (the database
// and its log, the copy's folder and files, SQLite's own). Wherever it does, the last figures stand
// and the agent is named; once descriptors are back, the scan counts what is there, and so does
// every later one, rather than keep a read that failed for want of a descriptor.
TEST(ScanWithoutDescriptors, ACopiedDatabaseShortOfADescriptorIsReadAgainOnceTheyAreBack)
{
    using ReadOnlyScan::Journal;
    const QDateTime earlier = scanTime.addSecs(-3600);
    const auto sessions = [&](int output) {
        return "CREATE TABLE sessions (id TEXT, started_at REAL, ended_at REAL, last_activity_at REAL, "
               "input_tokens INTEGER, output_tokens INTEGER, cache_read_tokens INTEGER, cache_write_tokens INTEGER);"
               "INSERT INTO sessions VALUES ('h1', "
            + QByteArray::number(earlier.toSecsSinceEpoch()) + ", NULL, NULL, 100, " + QByteArray::number(output)
            + ", 30, 5);";
    };
    FixtureTree tree;
    const auto hermesIn = [&](const QString& folder) {
        const QString path = tree.path(folder);
        return QList<AgentLogSource>{AgentLogSource{AgentLogProvider::hermes, AgentLogLocation{path, path}}};
    };
    const auto asCrashed = [&](const QString& folder, int output) {
        ReadOnlyScan::build(tree.path(folder + QStringLiteral("/state.db")), Journal::walCrashedWriter, sessions(output));
        ASSERT_TRUE(QFile::exists(tree.path(folder + QStringLiteral("/state.db-wal"))));
        ASSERT_FALSE(QFile::exists(tree.path(folder + QStringLiteral("/state.db-shm"))));
    };
    const QStringList hermes{AgentLogProvider(AgentLogProvider::hermes).title()};

    // How many descriptors free a scan of such a database needs. One written just now is read
    // again at every scan, whatever was read of it before; a first scan with every descriptor free
    // has done what a process does once.
    tree.mkdir("probe");
    asCrashed(QStringLiteral("probe"), 20);
    AgentUsageCollector probe(shanghai());
    ASSERT_EQ(probe.collect(hermesIn(QStringLiteral("probe")), scanTime).todayMetrics.totalTokens, 155);
    int needed = 0;
    for (;; ++needed) {
        ASSERT_LT(needed, DescriptorsUsedUp::headroom) << "a scan that never has descriptors enough";
        AgentUsageSnapshot scanned;
        {
            const DescriptorsUsedUp usedUp(needed);
            ASSERT_TRUE(usedUp.usedUp());
            scanned = probe.collect(hermesIn(QStringLiteral("probe")), scanTime);
        }
        if (!scanned.scanStatus && scanned.todayMetrics.totalTokens == 155)
            break;
    }
    ASSERT_GT(needed, 0);

    // One database for each count of free descriptors short of that: read whole, then written
    // again and left a while, as a scan comes upon it.
    std::vector<std::unique_ptr<AgentUsageCollector>> collectors;
    for (int free = 0; free < needed; ++free) {
        const QString folder = QStringLiteral("hermes-%1").arg(free);
        tree.mkdir(folder);
        asCrashed(folder, 20);
        collectors.push_back(std::make_unique<AgentUsageCollector>(shanghai()));
        ASSERT_EQ(collectors.back()->collect(hermesIn(folder), scanTime).todayMetrics.totalTokens, 155);
    }
    for (int free = 0; free < needed; ++free) {
        asCrashed(QStringLiteral("hermes-%1").arg(free), 50);
    }
    for (int free = 0; free < needed; ++free)
        ReadOnlyScan::settle(tree.path(QStringLiteral("hermes-%1/state.db").arg(free)));

    for (int free = 0; free < needed; ++free) {
        SCOPED_TRACE(QStringLiteral("%1 of %2 descriptors free").arg(free).arg(needed).toStdString());
        const QString folder = QStringLiteral("hermes-%1").arg(free);
        AgentUsageCollector& collector = *collectors[size_t(free)];
        AgentUsageSnapshot starved;
        {
            const DescriptorsUsedUp usedUp(free);
            ASSERT_TRUE(usedUp.usedUp());
            starved = collector.collect(hermesIn(folder), scanTime);
        }
        EXPECT_EQ(starved.todayMetrics.totalTokens, 155) << "what the last whole read gave";
        EXPECT_EQ(starved.scanStatus, AgentScanStatus::incompleteLogs(hermes));

        const AgentUsageSnapshot fresh = AgentUsageCollector(shanghai()).collect(hermesIn(folder), scanTime);
        EXPECT_EQ(fresh.todayMetrics.totalTokens, 185);
        for (const char* scan : {"descriptors back", "a later scan"}) {
            SCOPED_TRACE(scan);
            const AgentUsageSnapshot kept = collector.collect(hermesIn(folder), scanTime);
            EXPECT_EQ(kept.todayMetrics, fresh.todayMetrics);
            EXPECT_FALSE(kept.scanStatus.has_value());
        }
    }
}
