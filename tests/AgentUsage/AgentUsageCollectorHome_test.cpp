// The collector with every real reader over one home folder that holds all eight agents' logs,
// written the way the agents write them.

#include "AgentLogFixtures.h"
#include "OpenClawFixtures.h"
#include "SqliteFixture.h"

#include "AgentUsage/AgentUsageCollector.h"
#include "AgentUsage/HermesUsageAdapter.h"
#include "AgentUsage/OpenClawUsageAdapter.h"
#include "AgentUsage/OpenCodeUsageAdapter.h"
#include "AgentUsage/PiSessionUsageAdapter.h"
#include "AgentUsage/QwenOfficeUsageAdapter.h"
#include "AgentUsage/WorkBuddyUsageAdapter.h"
#include "support/FixtureTree.h"

#include <gtest/gtest.h>

#include <variant>

using namespace AgentLogFixtures;

namespace {

// Thursday 2026-04-02 in Shanghai: today from 04-02, the week from Monday 03-30 (last month),
// the month from 04-01.
const QDateTime scanTime = at("2026-04-02T12:00:00+08:00");
const QDateTime inTheWeekOnly = at("2026-03-31T10:00:00+08:00");
const QDateTime monthsFirstDay = at("2026-04-01T10:00:00+08:00");
const QDateTime thisMorning = at("2026-04-02T09:00:00+08:00");
const QDateTime beforeTheWeek = at("2026-03-20T10:00:00+08:00");

QByteArray seconds(const QDateTime& when) { return QByteArray::number(when.toSecsSinceEpoch()); }

class AgentHome {
public:
    AgentHome()
    {
        // Qwen Office: one folder per session with its segment logs; the newer file also holds
        // a turn from before the week, which no range counts.
        qwen("q-old", "a.jsonl", {{"t1", inTheWeekOnly, 100}}, inTheWeekOnly);
        qwen("q-new", "a.jsonl", {{"t0", beforeTheWeek, 9}, {"t2", thisMorning, 1000}}, thisMorning);
        // WorkBuddy: one transcript per conversation.
        workBuddy("w-old", "w1", inTheWeekOnly, 200);
        workBuddy("w-new", "w2", thisMorning, 2000);
        // OpenCode's older layout: one JSON file per message, a folder per session.
        openCode("ses_old", "msg_1", inTheWeekOnly, 300);
        openCode("ses_new", "msg_2", thisMorning, 3000);
        // Hermes: one row per session.
        m_tree.mkdir(".hermes");
        SqliteWriter(m_tree.path(".hermes/state.db"))
            .exec("CREATE TABLE sessions (id, started_at REAL, ended_at REAL, last_activity_at REAL, input_tokens INTEGER,"
                  " output_tokens INTEGER, cache_read_tokens INTEGER, cache_write_tokens INTEGER);"
                  "INSERT INTO sessions VALUES ('h-old', " + seconds(inTheWeekOnly) + ", NULL, NULL, 400, 0, 0, 0);"
                  "INSERT INTO sessions VALUES ('h-new', " + seconds(thisMorning) + ", NULL, NULL, 4000, 0, 0, 0);");
        // OpenClaw: transcripts per agent, and one that is not JSON at all.
        openClaw("o-old.jsonl", OpenClawFixtures::record("o1", inTheWeekOnly.toSecsSinceEpoch(), 500) + "\n", inTheWeekOnly);
        openClaw("o-new.jsonl", OpenClawFixtures::record("o2", thisMorning.toSecsSinceEpoch(), 5000) + "\n", thisMorning);
        openClaw("broken.jsonl", "this is no record\n", thisMorning);
        // Pi: one file per session.
        pi("2026-03-31T10-00-00_p-old.jsonl", piRecord("p1", inTheWeekOnly, 600), inTheWeekOnly);
        pi("2026-04-01T10-00-00_p-new.jsonl", piRecord("p2", monthsFirstDay, 60) + piRecord("p3", thisMorning, 6000),
           thisMorning);
        // Codex: today's rollout, written from 08:00.
        const QString rollout = ".codex/sessions/2026/04/02/rollout-2026-04-02T08-00-00-0199c0de-0000-7000-8000-000000000001.jsonl";
        m_tree.write(rollout, codexSessionMeta(at("2026-04-02T08:00:00+08:00"), "0199c0de-0000-7000-8000-000000000001")
                                  + codexTokenLine(at("2026-04-02T08:10:00+08:00"), {7000, 7000, 0, 0}));
        m_tree.touch(rollout, at("2026-04-02T08:10:00+08:00"));
        // Claude Code: one file per session below the project's folder.
        claude("c-old.jsonl", claudeLine(iso(inTheWeekOnly), {"800", "0", "0", "0"}, "\"req_1\""), inTheWeekOnly);
        claude("c-new.jsonl", claudeLine(iso(thisMorning), {"8000", "0", "0", "0"}, "\"req_2\""), thisMorning);
    }

    QList<AgentLogSource> sources() const
    {
        const std::pair<AgentLogProvider::Value, const char*> folders[] = {
            {AgentLogProvider::codex, ".codex"},           {AgentLogProvider::claude, ".claude"},
            {AgentLogProvider::qwenOffice, ".qwenworkcn"}, {AgentLogProvider::workBuddy, ".workbuddy"},
            {AgentLogProvider::opencode, ".local/share/opencode"}, {AgentLogProvider::hermes, ".hermes"},
            {AgentLogProvider::openclaw, ".openclaw"},     {AgentLogProvider::pi, ".pi/agent"},
        };
        QList<AgentLogSource> list;
        for (const auto& [provider, folder] : folders) {
            const QString chosen = m_tree.path(QString::fromLatin1(folder));
            const auto root = AgentLogProvider(provider).scanRoot(chosen);
            EXPECT_TRUE(std::holds_alternative<QString>(root)) << folder;
            if (const QString* scanRoot = std::get_if<QString>(&root))
                list.append(AgentLogSource{provider, AgentLogLocation{chosen, *scanRoot}});
        }
        return list;
    }

private:
    struct Turn {
        const char* id;
        QDateTime when;
        int tokens;
    };
    void write(const QString& relative, const QByteArray& contents, const QDateTime& modified)
    {
        m_tree.write(relative, contents);
        m_tree.touch(relative, modified);
    }
    void qwen(const QString& session, const QString& file, const QList<Turn>& turns, const QDateTime& modified)
    {
        QByteArray lines;
        for (const Turn& turn : turns)
            lines += QByteArray("{\"type\":\"model.response.completed\",\"turn_id\":\"") + turn.id + "\",\"ts\":"
                     + seconds(turn.when) + ",\"data\":{\"input_tokens\":" + QByteArray::number(turn.tokens)
                     + ",\"output_tokens\":0}}\n";
        write(".qwenworkcn/logs/sessions/" + session + "/segments/" + file, lines, modified);
    }
    void workBuddy(const QString& conversation, const char* id, const QDateTime& when, int tokens)
    {
        write(".workbuddy/projects/proj/" + conversation + ".jsonl",
              QByteArray("{\"type\":\"message\",\"role\":\"assistant\",\"id\":\"") + id + "\",\"timestamp\":" + seconds(when)
                  + ",\"message\":{\"usage\":{\"input_tokens\":" + QByteArray::number(tokens) + "}}}\n",
              when);
    }
    void openCode(const QString& session, const QString& message, const QDateTime& when, int tokens)
    {
        write(".local/share/opencode/storage/message/" + session + "/" + message + ".json",
              "{\"role\":\"assistant\",\"tokens\":{\"input\":" + QByteArray::number(tokens)
                  + ",\"output\":0},\"time\":{\"completed\":" + QByteArray::number(when.toMSecsSinceEpoch()) + "}}",
              when);
    }
    void openClaw(const QString& file, const QByteArray& contents, const QDateTime& modified)
    {
        write(".openclaw/agents/main/sessions/" + file, contents, modified);
    }
    static QByteArray piRecord(const char* id, const QDateTime& when, int tokens)
    {
        return QByteArray("{\"type\":\"message\",\"id\":\"") + id + "\",\"timestamp\":\"" + iso(when)
               + "\",\"message\":{\"role\":\"assistant\",\"usage\":{\"input\":" + QByteArray::number(tokens)
               + ",\"output\":0}}}\n";
    }
    void pi(const QString& file, const QByteArray& contents, const QDateTime& modified)
    {
        write(".pi/agent/sessions/--home-u-proj--/" + file, contents, modified);
    }
    void claude(const QString& file, const QByteArray& contents, const QDateTime& modified)
    {
        write(".claude/projects/-home-u-proj/" + file, contents, modified);
    }

    FixtureTree m_tree;
};

AgentUsageAdapterList realAdapters(const Clock& clock)
{
    AgentUsageAdapterList adapters;
    adapters.emplace_back(AgentLogProvider::qwenOffice, std::make_unique<QwenOfficeUsageAdapter>());
    adapters.emplace_back(AgentLogProvider::workBuddy, std::make_unique<WorkBuddyUsageAdapter>());
    adapters.emplace_back(AgentLogProvider::opencode, std::make_unique<OpenCodeUsageAdapter>());
    adapters.emplace_back(AgentLogProvider::hermes, std::make_unique<HermesUsageAdapter>());
    // The clock tells OpenClaw which transcripts may be mid-append; here none is.
    adapters.emplace_back(AgentLogProvider::openclaw, std::make_unique<OpenClawUsageAdapter>(clock));
    adapters.emplace_back(AgentLogProvider::pi, std::make_unique<PiSessionUsageAdapter>());
    return adapters;
}

} // namespace

TEST(AgentUsageCollectorHome, EveryRealReaderOverOneHome)
{
    const AgentHome home;
    const ManualClock clock(scanTime);
    AgentUsageCollector collector(shanghai(), realAdapters(clock));
    const AgentUsageSnapshot snapshot = collector.collect(home.sources(), scanTime);

    // Each agent was asked from the week's start, last month: its Tuesday counts in the week.
    const struct {
        const char* id;
        std::int64_t today, week, month;
        std::optional<std::int64_t> unreadable;
    } expected[] = {
        {"codex", 7000, 7000, 7000, std::nullopt},       {"claude", 8000, 8800, 8000, std::nullopt},
        {"qwenOffice", 1000, 1100, 1000, std::nullopt},  {"workBuddy", 2000, 2200, 2000, std::nullopt},
        {"opencode", 3000, 3300, 3000, 0},               {"hermes", 4000, 4400, 4000, 0},
        {"openclaw", 5000, 5500, 5000, 1},               {"pi", 6000, 6660, 6060, 0},
    };
    ASSERT_EQ(snapshot.providers.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const AgentProviderUsage& usage = snapshot.providers[qsizetype(i)];
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(usage.id, QString::fromLatin1(expected[i].id));
        EXPECT_TRUE(usage.isDetected);
        EXPECT_EQ(usage.todayMetrics.totalTokens, expected[i].today);
        EXPECT_EQ(usage.weekMetrics.totalTokens, expected[i].week);
        EXPECT_EQ(usage.monthMetrics.totalTokens, expected[i].month);
        EXPECT_EQ(usage.unreadableSourceCount, expected[i].unreadable);
    }
    EXPECT_EQ(snapshot.todayMetrics, (AgentTokenMetrics{36000, 36000, 0, 0, 8}));
    EXPECT_EQ(snapshot.weekMetrics, (AgentTokenMetrics{38960, 38960, 0, 0, 15}));
    EXPECT_EQ(snapshot.monthMetrics, (AgentTokenMetrics{36060, 36060, 0, 0, 8}));
    // The transcript that is no record is counted, and names its agent in the status.
    EXPECT_EQ(snapshot.scanStatus, AgentScanStatus::incompleteLogs({"OpenClaw"}));

    std::vector<std::int64_t> hourly(24, 0);
    hourly[8] = 7000;
    hourly[9] = 36000 - 7000;
    EXPECT_EQ(totals(snapshot.hourlyUsage), hourly);
    EXPECT_EQ(totals(snapshot.weeklyUsage),
              (std::vector<std::int64_t>{0, 100 + 200 + 300 + 400 + 500 + 600 + 800, 60, 36000, 0, 0, 0}));
    std::vector<std::int64_t> monthly(30, 0);
    monthly[0] = 60;
    monthly[1] = 36000;
    EXPECT_EQ(totals(snapshot.monthlyUsage), monthly);

    // Unchanged, the rescan gives the same.
    const AgentUsageSnapshot again = collector.collect(home.sources(), scanTime);
    EXPECT_EQ(again.weekMetrics, snapshot.weekMetrics);
    EXPECT_EQ(again.weeklyUsage, snapshot.weeklyUsage);

    // The memory clean-up gives back every parser and line buffer; the next scan reads all again.
    EXPECT_GT(collector.heldBufferBytes(), 0u);
    collector.clearCaches();
    EXPECT_EQ(collector.heldBufferBytes(), 0u);
    EXPECT_EQ(collector.collect(home.sources(), scanTime).weekMetrics, snapshot.weekMetrics);
}

// A collector built without external readers still reads Codex and Claude Code itself and
// reports the other agents as found nothing, however much their folders hold.
TEST(AgentUsageCollectorHome, CompleteWithNoAdaptersRegistered)
{
    const AgentHome home;
    AgentUsageCollector collector(shanghai(), {});
    const AgentUsageSnapshot snapshot = collector.collect(home.sources(), scanTime);
    ASSERT_EQ(snapshot.providers.size(), 8);
    EXPECT_TRUE(snapshot.providers[0].isDetected);
    EXPECT_TRUE(snapshot.providers[1].isDetected);
    for (qsizetype i = 2; i < snapshot.providers.size(); ++i) {
        const AgentProviderUsage& usage = snapshot.providers[i];
        SCOPED_TRACE(usage.id.toStdString());
        EXPECT_FALSE(usage.isDetected);
        EXPECT_EQ(usage.weekMetrics, AgentTokenMetrics::zero());
        // The counting agents report a count of 0, not none.
        EXPECT_EQ(usage.unreadableSourceCount.has_value(), i >= 4);
        EXPECT_EQ(usage.unreadableSourceCount.value_or(0), 0);
    }
    EXPECT_EQ(snapshot.weekMetrics.totalTokens, 7000 + 8800);
    EXPECT_FALSE(snapshot.scanStatus.has_value());
}
