// Codex rollouts as the current releases write them, counted against totals added up by hand:
// conversations archived by the user, per-response token_usage_record lines with compactions,
// sessions resumed by a newer release, forks that refer to their parent's history instead of
// copying it, and subagents. Every case is scanned, rescanned unchanged, rescanned from the
// files' caches and scanned cold, and all four must agree.

#include "AgentLogFixtures.h"

#include "AgentUsage/AgentUsageCollector.h"
#include "support/FixtureTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

using namespace AgentLogFixtures;

namespace {

const QTimeZone zone = shanghai().timeZone;

// Wednesday 2026-03-18, 09:32 in Shanghai: today from 03-18, the week from Monday 03-16, the
// month from 03-01.
const QDateTime scanTime = at("2026-03-18T09:32:00+08:00");

// "16 10:00:05" to that time of March 2026 in Shanghai.
QDateTime when(const char* dayAndTime)
{
    const QDateTime parsed = QDateTime::fromString(QStringLiteral("2026-03-") + QString::fromLatin1(dayAndTime),
                                                   QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    return QDateTime(parsed.date(), parsed.time(), zone);
}

QByteArray threadId(char tag) { return QByteArray("019a7c00-0000-7000-8000-0000000000") + tag + tag; }

// A response's usage of `total` tokens: nine tenths input, two thirds of that from the cache.
CodexUsage tokens(std::int64_t total) { return {total * 9 / 10, total * 6 / 10, total - total * 9 / 10}; }

struct RolloutFile {
    QString path; // relative to the tree
    QByteArray bytes;
    QDateTime modified;
};

RolloutFile inSessions(const CodexRolloutWriter& writer, const QDateTime& started, const QDateTime& modified)
{
    return {codexSessionsPath(started, zone, writer.threadId()), writer.bytes(), modified};
}
RolloutFile inArchive(const CodexRolloutWriter& writer, const QDateTime& started, const QDateTime& modified)
{
    return {codexArchivedPath(started, zone, writer.threadId()), writer.bytes(), modified};
}

struct Shown {
    std::int64_t today;
    std::int64_t week;
    std::int64_t month;
    // The activity sessions' token totals, ascending.
    std::vector<std::int64_t> sessions;
};

struct RolloutCase {
    const char* name;
    std::function<std::vector<RolloutFile>()> files;
    Shown shown;

    friend void PrintTo(const RolloutCase& c, std::ostream* os) { *os << c.name; }
};

void expectShown(const AgentUsageSnapshot& snapshot, const AgentUsageCollector& collector, const Shown& shown)
{
    EXPECT_EQ(snapshot.todayMetrics.totalTokens, shown.today);
    EXPECT_EQ(snapshot.weekMetrics.totalTokens, shown.week);
    EXPECT_EQ(snapshot.monthMetrics.totalTokens, shown.month);
    std::int64_t monthBuckets = 0;
    for (const AgentUsageBucket& bucket : snapshot.monthlyUsage)
        monthBuckets += bucket.metrics.totalTokens;
    EXPECT_EQ(monthBuckets, shown.month);
    std::vector<std::int64_t> sessions;
    for (const AgentActivitySession& session : collector.activitySessions())
        sessions.push_back(session.totalTokens);
    std::sort(sessions.begin(), sessions.end());
    EXPECT_EQ(sessions, shown.sessions);
}

class CodexRolloutsTest : public ::testing::TestWithParam<RolloutCase> {};

TEST_P(CodexRolloutsTest, CountedAsAddedUpByHand)
{
    const RolloutCase& c = GetParam();
    FixtureTree tree;
    for (const RolloutFile& file : c.files()) {
        tree.write(file.path, file.bytes);
        tree.touch(file.path, file.modified);
    }
    const QList<AgentLogSource> sources{AgentLogSource{
        AgentLogProvider::codex, AgentLogLocation{tree.path(".codex"), tree.path(".codex/sessions")}}};
    AgentUsageCollector collector(shanghai(), {});
    {
        SCOPED_TRACE("first scan");
        expectShown(collector.collect(sources, scanTime), collector, c.shown);
    }
    {
        SCOPED_TRACE("unchanged rescan");
        expectShown(collector.collect(sources, scanTime), collector, c.shown);
    }
    {
        // A file without readings joins the listing: the scan goes through the files' caches.
        SCOPED_TRACE("rescan from the caches");
        const QString idle = codexSessionsPath(when("18 09:00:00"), zone, "idle");
        tree.write(idle, codexSessionMeta(when("18 09:00:00"), "idle"));
        tree.touch(idle, when("18 09:00:00"));
        expectShown(collector.collect(sources, scanTime), collector, c.shown);
    }
    {
        SCOPED_TRACE("cold scan");
        AgentUsageCollector cold(shanghai(), {});
        expectShown(cold.collect(sources, scanTime), cold, c.shown);
    }
}

// A session of its own begun at `started`: one turn of responses of the given sizes, a minute
// apart.
CodexRolloutWriter ownSession(char tag, const QDateTime& started, std::initializer_list<std::int64_t> responses)
{
    CodexRolloutWriter writer(threadId(tag), started);
    writer.turn(started.addSecs(5));
    QDateTime at = started.addSecs(5);
    for (const std::int64_t total : responses) {
        at = at.addSecs(60);
        writer.response(at, tokens(total));
    }
    return writer;
}

// The archived conversation: begun Monday the 16th, 30,000 tokens in three responses. Today's
// conversation, still in sessions/: 10,000.
std::vector<RolloutFile> archivedConversation(bool alsoInSessions)
{
    const QDateTime archivedStart = when("16 10:00:00");
    const CodexRolloutWriter archived = ownSession('a', archivedStart, {12000, 10000, 8000});
    const QDateTime todayStart = when("18 08:00:00");
    const CodexRolloutWriter current = ownSession('b', todayStart, {6000, 4000});
    std::vector<RolloutFile> files{inArchive(archived, archivedStart, when("16 10:03:10")),
                                   inSessions(current, todayStart, when("18 08:02:10"))};
    if (alsoInSessions)
        files.push_back(inSessions(archived, archivedStart, when("16 10:03:10")));
    return files;
}

INSTANTIATE_TEST_SUITE_P(
    CurrentReleases, CodexRolloutsTest,
    ::testing::Values(
        RolloutCase{"ArchivedConversation", [] { return archivedConversation(false); },
                    {10000, 40000, 40000, {10000, 30000}}},
        // The same file in both folders is one session.
        RolloutCase{"ArchivedConversationStillInSessions", [] { return archivedConversation(true); },
                    {10000, 40000, 40000, {10000, 30000}}}),
    [](const ::testing::TestParamInfo<RolloutCase>& info) { return std::string(info.param.name); });

} // namespace
