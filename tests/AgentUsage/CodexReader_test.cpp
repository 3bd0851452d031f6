#include "AgentLogFixtures.h"
#include "Openings.h"

#include "AgentUsage/AgentUsageCollector.h"
#include "support/FixtureTree.h"
#include "support/Unprivileged.h"

#include <gtest/gtest.h>

using namespace AgentLogFixtures;

namespace {

class CodexReaderTest : public ::testing::Test {
protected:
    QList<AgentLogSource> sources() const
    {
        return {AgentLogSource{AgentLogProvider::codex,
                               AgentLogLocation{m_tree.path(".codex"), m_tree.path(".codex/sessions")}}};
    }
    QString write(const QString& relative, const QByteArray& contents, const QDateTime& modified)
    {
        const QString path = m_tree.write(".codex/sessions/" + relative, contents);
        m_tree.touch(".codex/sessions/" + relative, modified);
        return path;
    }

    FixtureTree m_tree;
    AgentUsageCollector m_collector{shanghai(), {}};
};

} // namespace

// Wednesday 2026-03-18, 09:32 in Shanghai: today from 03-18, the week from Monday 03-16, the
// month from 03-01.
TEST_F(CodexReaderTest, DayFoldersMidnightResetsAndLimitsAddUpAsComputedByHand)
{
    const QByteArray limits = "{" + codexWindow("primary", 12.5, 300, 1'773'800'000) + ","
                              + codexWindow("secondary", 40, 10080, 1'774'000'000) + "}";
    // Today's session: its whole latest total counts everywhere.
    write("2026/03/18/rollout-a.jsonl",
          codexTokenLine(at("2026-03-18T09:00:00+08:00"), {100, 80, 30, 20})
              + codexChatter(300)
              + codexTokenLine(at("2026-03-18T09:30:00+08:00"), {250, 200, 50, 50}, limits)
              // "info": null drops the record, rate limits included.
              + "{\"timestamp\":\"2026-03-18T01:31:00Z\",\"payload\":{\"type\":\"token_count\",\"info\":null,"
                "\"rate_limits\":{" + codexWindow("primary", 99, 300, 1) + "}}}\n",
          at("2026-03-18T09:30:00+08:00"));
    // Written across midnight: today holds only what came after today's start.
    write("2026/03/17/rollout-b.jsonl",
          codexTokenLine(at("2026-03-17T23:00:00+08:00"), {1000, 900, 0, 100})
              + codexTokenLine(at("2026-03-18T00:20:00+08:00"), {1300, 1150, 0, 150}),
          at("2026-03-18T00:20:00+08:00"));
    // A counter reset after midnight: today's delta compares the two ends, the events add up
    // the increments.
    write("2026/03/17/rollout-c.jsonl",
          codexTokenLine(at("2026-03-17T22:00:00+08:00"), {100, 100, 0, 0})
              + codexTokenLine(at("2026-03-18T00:10:00+08:00"), {250, 250, 0, 0})
              + codexTokenLine(at("2026-03-18T00:20:00+08:00"), {200, 200, 0, 0})
              + codexTokenLine(at("2026-03-18T00:30:00+08:00"), {260, 260, 0, 0}),
          at("2026-03-18T00:30:00+08:00"));
    // Earlier this month, last token record 2 MiB before the end: read from the end, growing
    // the window.
    write("2026/03/05/rollout-d.jsonl",
          codexTokenLine(at("2026-03-05T10:00:00+08:00"), {500, 500, 0, 0})
              + codexTokenLine(at("2026-03-05T11:00:00+08:00"), {700, 600, 0, 100})
              + codexChatter(1 << 20) + codexChatter(1 << 20),
          at("2026-03-05T12:00:00+08:00"));
    // No day folders: the modification day is the session day.
    write("loose.jsonl", codexTokenLine(at("2026-03-18T09:00:00+08:00"), {40, 40, 0, 0}),
          at("2026-03-18T09:00:00+08:00"));
    // Last modified before the listing window: never read.
    write("2026/02/20/rollout-g.jsonl", codexTokenLine(at("2026-02-20T09:00:00+08:00"), {9000, 9000, 0, 0}),
          at("2026-02-20T09:00:00+08:00"));
    // No token record at all: no session.
    write("2026/03/18/rollout-empty.jsonl", codexChatter(100), at("2026-03-18T08:00:00+08:00"));

    const QDateTime now = at("2026-03-18T09:32:00+08:00");
    const AgentUsageSnapshot snapshot = m_collector.collect(sources(), now);

    ASSERT_EQ(snapshot.providers.size(), 1);
    const AgentProviderUsage& codex = snapshot.providers.front();
    EXPECT_EQ(codex.id, "codex");
    EXPECT_TRUE(codex.isDetected);
    EXPECT_EQ(codex.todayMetrics, (AgentTokenMetrics{250 + 300 + 160 + 40, 150 + 250 + 160 + 40, 50 + 50, 50, 4}));
    EXPECT_EQ(codex.weekMetrics.totalTokens, 250 + 1300 + 260 + 40);
    EXPECT_EQ(codex.weekMetrics.sessionCount, 4);
    EXPECT_EQ(codex.monthMetrics.totalTokens, 250 + 1300 + 260 + 40 + 700);
    EXPECT_EQ(codex.monthMetrics.sessionCount, 5);
    EXPECT_EQ(codex.currentSessionMetrics, (AgentTokenMetrics{250, 150, 50, 50, 1}));
    EXPECT_EQ(codex.lastActivity, at("2026-03-18T09:30:00+08:00"));
    EXPECT_FALSE(codex.unreadableSourceCount.has_value());
    EXPECT_EQ(snapshot.todayMetrics, codex.todayMetrics);

    EXPECT_EQ(snapshot.primaryLimitUsed, 0.125);
    EXPECT_EQ(snapshot.weeklyLimitUsed, 0.4);
    EXPECT_EQ(snapshot.primaryResetAt.toSecsSinceEpoch(), 1'773'800'000);
    EXPECT_EQ(snapshot.weeklyResetAt.toSecsSinceEpoch(), 1'774'000'000);

    std::vector<std::int64_t> hourly(24, 0);
    hourly[0] = 300 + 150 + 0 + 60; // B and C after midnight
    hourly[9] = 100 + 150 + 40;     // A's increments and the loose file
    EXPECT_EQ(totals(snapshot.hourlyUsage), hourly);
    EXPECT_EQ(totals(snapshot.weeklyUsage), (std::vector<std::int64_t>{0, 1000 + 100, 800, 0, 0, 0, 0}));
    std::vector<std::int64_t> monthly(31, 0);
    monthly[4] = 700;
    monthly[16] = 1100;
    monthly[17] = 800;
    EXPECT_EQ(totals(snapshot.monthlyUsage), monthly);

    EXPECT_EQ(m_collector.activitySessions().size(), 5);
    ASSERT_EQ(snapshot.recentSessions.size(), 1);
    EXPECT_EQ(snapshot.recentSessions[0].id, "codex:" + m_tree.path(".codex/sessions/2026/03/18/rollout-a.jsonl"));
    EXPECT_EQ(snapshot.recentSessions[0].sessionID, "rollout-a");
    EXPECT_EQ(snapshot.recentSessions[0].totalTokens, 250);
    EXPECT_FALSE(snapshot.scanStatus.has_value());
}

TEST_F(CodexReaderTest, TailReadTakesTheLastTokenRecordsLimitsOnly)
{
    const QByteArray limits = "{" + codexWindow("primary", 90, 300, 1'772'700'000) + "}";
    write("2026/03/05/rollout-d.jsonl",
          codexTokenLine(at("2026-03-05T10:00:00+08:00"), {500, 500, 0, 0}, limits)
              + codexTokenLine(at("2026-03-05T11:00:00+08:00"), {700, 600, 0, 100}) + codexChatter(5000),
          at("2026-03-05T12:00:00+08:00"));
    const AgentUsageSnapshot snapshot = m_collector.collect(sources(), at("2026-03-18T09:32:00+08:00"));
    EXPECT_EQ(snapshot.monthMetrics.totalTokens, 700);
    EXPECT_EQ(snapshot.weekMetrics.totalTokens, 0);
    EXPECT_FALSE(snapshot.primaryLimitUsed.has_value());
    EXPECT_FALSE(snapshot.primaryResetAt.isValid());
}

TEST_F(CodexReaderTest, RateLimitsWithoutInfoAndEqualTimesFavourTheNewerFile)
{
    const QDateTime when = at("2026-03-18T09:00:00+08:00");
    // A later record whose "info" is null carries rate limits too; it yields no reading.
    const QByteArray withoutInfo = "{\"timestamp\":\"" + iso(when.addSecs(60))
                                   + "\",\"type\":\"event_msg\",\"payload\":{\"type\":\"token_count\",\"info\":null,"
                                     "\"rate_limits\":{" + codexWindow("primary", 99, 300, 1) + "}}}\n";
    write("2026/03/18/older.jsonl",
          codexTokenLine(when, {10, 10, 0, 0}, "{" + codexWindow("primary", 20, 300, 1) + "}") + withoutInfo,
          at("2026-03-18T09:01:00+08:00"));
    write("2026/03/18/newer.jsonl",
          codexTokenLine(when, {10, 10, 0, 0}, "{" + codexWindow("primary", 30, 300, 1) + "}") + withoutInfo,
          at("2026-03-18T09:02:00+08:00"));
    EXPECT_EQ(m_collector.collect(sources(), at("2026-03-18T09:32:00+08:00")).primaryLimitUsed, 0.3);
}

TEST_F(CodexReaderTest, CacheServesUnchangedFilesAndRereadsChangedOnes)
{
    const QDateTime modified = at("2026-03-18T09:00:00+08:00");
    const QByteArray first = codexTokenLine(at("2026-03-18T08:00:00+08:00"), {100, 100, 0, 0});
    write("2026/03/18/s.jsonl", first, modified);
    const QDateTime now = at("2026-03-18T09:32:00+08:00");
    EXPECT_EQ(m_collector.collect(sources(), now).todayMetrics.totalTokens, 100);
    EXPECT_EQ(m_collector.codexCacheSize(), 1u);

    // Left as it was: not opened again.
    Openings openings(m_tree.path(".codex/sessions/2026/03/18"));
    EXPECT_EQ(m_collector.collect(sources(), now).todayMetrics.totalTokens, 100);
    EXPECT_EQ(openings.take().files, 0);

    // Other bytes of the same size and time: the change time tells.
    QByteArray same = first;
    same.replace("\"total_tokens\":100", "\"total_tokens\":900");
    write("2026/03/18/s.jsonl", same, modified);
    EXPECT_EQ(m_collector.collect(sources(), now).todayMetrics.totalTokens, 900);

    // A change of the time alone is a change.
    write("2026/03/18/s.jsonl", first, modified.addMSecs(1));
    EXPECT_EQ(m_collector.collect(sources(), now).todayMetrics.totalTokens, 100);

    // Files that leave the listing leave the cache; the clean-up empties it.
    m_tree.remove(".codex/sessions/2026/03/18/s.jsonl");
    m_collector.collect(sources(), now);
    EXPECT_EQ(m_collector.codexCacheSize(), 0u);
    write("2026/03/18/s.jsonl", first, modified);
    m_collector.collect(sources(), now);
    m_collector.clearCaches();
    EXPECT_EQ(m_collector.codexCacheSize(), 0u);
    EXPECT_TRUE(m_collector.activitySessions().isEmpty());
}

TEST_F(CodexReaderTest, WeekStartingLastMonthIsWhole)
{
    // Thursday 2026-04-02: the week began on Monday 03-30, before the month.
    write("2026/03/30/w.jsonl", codexTokenLine(at("2026-03-30T10:00:00+08:00"), {70, 70, 0, 0}),
          at("2026-03-30T10:00:00+08:00"));
    const AgentUsageSnapshot snapshot = m_collector.collect(sources(), at("2026-04-02T12:00:00+08:00"));
    EXPECT_EQ(snapshot.weekMetrics.totalTokens, 70);
    EXPECT_EQ(snapshot.monthMetrics.totalTokens, 0);
    EXPECT_EQ(totals(snapshot.weeklyUsage), (std::vector<std::int64_t>{70, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(snapshot.monthlyUsage.size(), 30);
}

TEST_F(CodexReaderTest, UnreadableFileIsNotCached)
{
    write("2026/03/18/s.jsonl", codexTokenLine(at("2026-03-18T08:00:00+08:00"), {100, 100, 0, 0}),
          at("2026-03-18T09:00:00+08:00"));
    handOver(m_tree.root());
    runUnprivileged([&] {
        m_tree.chmod(".codex/sessions/2026/03/18/s.jsonl", 0);
        const QDateTime now = at("2026-03-18T09:32:00+08:00");
        const bool unreadableSkipped = !m_collector.collect(sources(), now).providers[0].isDetected
                                       && m_collector.codexCacheSize() == 0;
        m_tree.chmod(".codex/sessions/2026/03/18/s.jsonl", 0644);
        const bool readAgain = m_collector.collect(sources(), now).todayMetrics.totalTokens == 100
                               && m_collector.codexCacheSize() == 1;
        EXPECT_TRUE(unreadableSkipped);
        EXPECT_TRUE(readAgain);
        return unreadableSkipped && readAgain;
    });
}

// The search from a file's end reaches back 64 MiB and passes over lines longer than the line
// cap, as the full read does; what it cannot find there the full read finds.
TEST_F(CodexReaderTest, EndSearchEdges)
{
    // Built with append: these are tens of MiB, and the test build copies concatenations a byte
    // at a time.
    const QByteArray record = codexTokenLine(at("2026-03-05T10:00:00+08:00"), {500, 500, 0, 0});
    const QByteArray megabyteLine = codexChatter(1 << 20);
    QByteArray farBehind;
    farBehind.reserve(record.size() + 65 * megabyteLine.size());
    farBehind.append(record);
    for (int i = 0; i < 65; ++i)
        farBehind.append(megabyteLine);
    // A token record over 16 MiB long, with a larger total, just before the end.
    const QByteArray longRecord = codexTokenLine(at("2026-03-05T11:00:00+08:00"), {900, 900, 0, 0});
    const qsizetype info = longRecord.indexOf("\"info\"");
    QByteArray nearTheEnd;
    nearTheEnd.reserve((16 << 20) + 8192);
    nearTheEnd.append(record).append(codexChatter(2000)).append(longRecord.left(info)).append("\"padding\":\"");
    nearTheEnd.append(QByteArray((16 << 20) + 16, 'p')).append("\",").append(longRecord.mid(info));
    nearTheEnd.append(codexChatter(300));
    const struct {
        const char* name;
        const QByteArray& contents;
    } cases[] = {
        {"token record more than 64 MiB before the end", farBehind},
        {"line over 16 MiB near the end", nearTheEnd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written before this week and not since: read from its end.
        write("2026/03/05/rollout-old.jsonl", c.contents, at("2026-03-05T12:00:00+08:00"));
        // The same bytes written today: read in full.
        write("2026/03/18/rollout-new.jsonl", c.contents, at("2026-03-18T09:00:00+08:00"));
        m_collector.clearCaches();
        const AgentUsageSnapshot snapshot = m_collector.collect(sources(), at("2026-03-18T09:32:00+08:00"));
        EXPECT_EQ(snapshot.monthMetrics.totalTokens, 500 + 500);
        EXPECT_EQ(snapshot.monthMetrics.sessionCount, 2);
    }
}
