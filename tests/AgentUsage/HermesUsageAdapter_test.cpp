#include "AgentUsage/HermesUsageAdapter.h"
#include "AgentUsage/UsageDatabase.h"

#include "AgentUsageAdapterContract.h"
#include "ReadOnlyScan.h"
#include "SqliteFixture.h"
#include "support/NoWaitOnFifo.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

constexpr qint64 base = 1'700'000'000; // 2023-11-14 22:13:20 UTC, in seconds

QDateTime at(qint64 seconds) { return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc()); }

const QByteArray fullTable =
    "CREATE TABLE sessions (id, started_at REAL, ended_at REAL, last_activity_at REAL,"
    " input_tokens INTEGER, output_tokens INTEGER, cache_read_tokens INTEGER, cache_write_tokens INTEGER);";

QByteArray standardRows()
{
    return fullTable
        + "INSERT INTO sessions VALUES ('h1', 1700000000, 1700000600, NULL, 100, 20, 30, 5);"
          "INSERT INTO sessions VALUES ('h2', 1700001000.5, NULL, 1700002000, 7, 0, NULL, NULL);";
}

class HermesContract : public AgentUsageAdapterContract {
protected:
    std::unique_ptr<AgentUsageAdapter> makeAdapter() override { return std::make_unique<HermesUsageAdapter>(); }
    // Hermes keeps its counts in plain columns.
    bool keepsParseBuffers() const override { return false; }
    QList<ExpectedAdapterSession> writeSources(FixtureTree& tree) override
    {
        tree.mkdir("root");
        SqliteWriter(tree.path("root/state.db")).exec(standardRows());
        return {{"h1", 155, 1, at(base + 600)}, {"h2", 7, 1, at(base + 2000)}};
    }
    std::optional<QString> databasePath() const override { return QStringLiteral("root/state.db"); }
    std::optional<QList<ExpectedAdapterSession>> changeSources(FixtureTree& tree) override
    {
        SqliteWriter(tree.path("root/state.db"))
            .exec("UPDATE sessions SET output_tokens = 3, last_activity_at = 1700003000 WHERE id = 'h2';");
        return QList<ExpectedAdapterSession>{{"h1", 155, 1, at(base + 600)}, {"h2", 10, 1, at(base + 3000)}};
    }
    std::optional<QList<ExpectedAdapterSession>> addAbsurdCalls(FixtureTree& tree) override
    {
        // Sessions whose counters were damaged (1e30; 2^63, which SQLite keeps as a REAL; 2^63 as
        // a text) beside a sound one.
        SqliteWriter(tree.path("root/state.db"))
            .exec("INSERT INTO sessions VALUES ('h3', 1700000100, 1700000700, NULL, 1e30, 1, 0, 0);"
                  "INSERT INTO sessions VALUES ('h4', 1700000200, 1700000700, NULL, 2, 9223372036854775808, 0, 0);"
                  "INSERT INTO sessions VALUES ('h5', 1700000300, 1700000700, NULL, 2, 1, 0,"
                  " '9223372036854775808');"
                  "INSERT INTO sessions VALUES ('h6', 1700000400, 1700000800, NULL, 3, 1, NULL, NULL);");
        return QList<ExpectedAdapterSession>{
            {"h1", 155, 1, at(base + 600)}, {"h2", 7, 1, at(base + 2000)}, {"h6", 4, 1, at(base + 800)}};
    }
    std::optional<QString> addCall(FixtureTree& tree, const QList<QByteArray>& counters) override
    {
        // A session's row: input, output, cache read and cache write, as numbers in their columns.
        QByteArray values;
        for (qsizetype i = 0; i < 4; ++i)
            values += ", " + (i < counters.size() ? counters[i] : QByteArray("NULL"));
        SqliteWriter(tree.path("root/state.db"))
            .exec("INSERT INTO sessions VALUES ('h9', 1700000100, 1700000700, NULL" + values + ");");
        return QStringLiteral("h9");
    }
    std::optional<QList<ExpectedAdapterSession>> deleteSession(FixtureTree& tree) override
    {
        SqliteWriter(tree.path("root/state.db")).exec("DELETE FROM sessions WHERE id = 'h1';");
        return QList<ExpectedAdapterSession>{{"h2", 10, 1, at(base + 3000)}};
    }
};
MORROWDIAL_ADAPTER_CONTRACT_TESTS(HermesContract)

class HermesTest : public ::testing::Test {
protected:
    QList<AdapterUsageSession> scan(const QDateTime& since = at(0))
    {
        return m_adapter.sessions(m_tree.path("root"), since);
    }
    void writeDatabase(const QByteArray& sql)
    {
        m_tree.remove("root");
        m_tree.mkdir("root");
        SqliteWriter(m_tree.path("root/state.db")).exec(sql);
    }
    FixtureTree m_tree;
    HermesUsageAdapter m_adapter;
};

TEST_F(HermesTest, TableShapes)
{
    struct Case {
        const char* name;
        QByteArray sql;
        qint64 since;
        qsizetype sessions;
        // Of session "h1", when there are sessions: its one event carries its start.
        AgentTokenMetrics metrics;
        qint64 started;
        QDateTime lastActivity;
    };
    const Case cases[] = {
        {"all columns", standardRows(), 0, 2,
         {.totalTokens = 155, .inputTokens = 105, .outputTokens = 20, .cachedTokens = 30}, base, at(base + 600)},
        {"no cache columns: zero cached, input alone",
         "CREATE TABLE sessions (id TEXT, started_at, ended_at, input_tokens, output_tokens);"
         "INSERT INTO sessions VALUES ('h1', 1700000000, NULL, 100, 20);",
         0, 1, {.totalTokens = 120, .inputTokens = 100, .outputTokens = 20}, base, at(base)},
        // Older and partial schemas: the activity time comes from the columns there are, for the
        // filter as for the last activity.
        {"ended_at without last_activity_at: a session ended after `since` counts",
         "CREATE TABLE sessions (id TEXT, started_at, ended_at, input_tokens, output_tokens);"
         "INSERT INTO sessions VALUES ('h1', 1699999900, 1700000050, 100, 20);"
         "INSERT INTO sessions VALUES ('h2', 1699999900, 1699999950, 5, 5);",
         base, 1, {.totalTokens = 120, .inputTokens = 100, .outputTokens = 20}, base - 100, at(base + 50)},
        {"last_activity_at without ended_at",
         "CREATE TABLE sessions (id TEXT, started_at, last_activity_at, input_tokens, output_tokens,"
         " cache_read_tokens, cache_write_tokens);"
         "INSERT INTO sessions VALUES ('h1', 1699999900, 1700000900, 100, 20, 30, 5);"
         "INSERT INTO sessions VALUES ('h2', 1700000010, NULL, 7, 0, 0, 0);"
         "INSERT INTO sessions VALUES ('h3', 1699999900, 1699999950, 5, 5, 0, 0);",
         base, 2, {.totalTokens = 155, .inputTokens = 105, .outputTokens = 20, .cachedTokens = 30}, base - 100,
         at(base + 900)},
        {"neither ended_at nor last_activity_at: the start is the activity",
         "CREATE TABLE sessions (id TEXT, started_at, input_tokens, output_tokens);"
         "INSERT INTO sessions VALUES ('h1', 1700000000, 100, 20);"
         "INSERT INTO sessions VALUES ('h0', 1699999999, 5, 5);",
         base, 1, {.totalTokens = 120, .inputTokens = 100, .outputTokens = 20}, base, at(base)},
        {"no output_tokens",
         "CREATE TABLE sessions (id TEXT, started_at, ended_at, input_tokens);"
         "INSERT INTO sessions VALUES ('h1', 1700000000, NULL, 100);",
         0, 0, {}, 0, {}},
        {"no sessions table", "CREATE TABLE other (id);", 0, 0, {}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeDatabase(c.sql);
        for (const char* scanName : {"first scan", "unchanged rescan"}) {
            SCOPED_TRACE(scanName);
            const auto sessions = scan(at(c.since));
            ASSERT_EQ(sessions.size(), c.sessions);
            if (c.sessions > 0) {
                EXPECT_EQ(sessions[0].id, "h1");
                EXPECT_EQ(sessions[0].metrics(), c.metrics);
                EXPECT_EQ(sessions[0].lastActivity(), c.lastActivity);
                ASSERT_EQ(sessions[0].events.size(), 1);
                EXPECT_EQ(sessions[0].events[0].date, at(c.started));
            }
            EXPECT_EQ(m_adapter.unreadableSourceCount(), 0);
        }
    }
}

TEST_F(HermesTest, ActivityTimeChoosesTheFilterAndTheLastActivity)
{
    const qint64 since = base + 10'000;
    writeDatabase(fullTable
                  // Started before `since`, last active after it through ended_at.
                  + "INSERT INTO sessions VALUES ('ended', 1700000000, 1700020000, NULL, 5, 0, 0, 0);"
                    // last_activity_at wins over ended_at, and is in milliseconds.
                    "INSERT INTO sessions VALUES ('active', 1700000000, 1700000001, 1700030000000, 5, 0, 0, 0);"
                    // Active only before `since`.
                    "INSERT INTO sessions VALUES ('old', 1700000000, 1700000500, NULL, 5, 0, 0, 0);"
                    // Active exactly at `since`, to the millisecond, and just before it.
                    "INSERT INTO sessions VALUES ('atsince', 1700000000, 1700010000, NULL, 5, 0, 0, 0);"
                    "INSERT INTO sessions VALUES ('justbefore', 1700000000, 1700009999.999, NULL, 5, 0, 0, 0);"
                    // ISO text dates are read too.
                    "INSERT INTO sessions VALUES ('text', '2023-11-15T10:00:00Z', NULL, '2023-11-16T10:00:00Z', 1, 1, 1, 1);"
                    // No tokens, a number for an id, an unreadable start: ignored.
                    "INSERT INTO sessions VALUES ('zero', 1700020000, NULL, NULL, 0, 0, 0, 0);"
                    "INSERT INTO sessions VALUES (42, 1700020000, NULL, NULL, 5, 0, 0, 0);"
                    "INSERT INTO sessions VALUES ('nostart', 'soon', NULL, 1700020000, 5, 0, 0, 0);");
    const auto sessions = scan(at(since));
    ASSERT_EQ(sessions.size(), 4);
    EXPECT_EQ(sessions[0].id, "active");
    EXPECT_EQ(sessions[0].lastActivity(), at(base + 30'000));
    EXPECT_EQ(sessions[1].id, "atsince");
    EXPECT_EQ(sessions[2].id, "ended");
    EXPECT_EQ(sessions[2].lastActivity(), at(base + 20'000));
    ASSERT_EQ(sessions[2].events.size(), 1);
    EXPECT_EQ(sessions[2].events[0].date, at(base));
    EXPECT_EQ(sessions[2].events[0].id, "ended");
    EXPECT_EQ(sessions[3].id, "text");
    EXPECT_EQ(sessions[3].metrics().totalTokens, 4);
    EXPECT_EQ(sessions[3].metrics().inputTokens, 2);
    EXPECT_EQ(sessions[3].lastActivity(), QDateTime(QDate(2023, 11, 16), QTime(10, 0), QTimeZone::utc()));
}

TEST_F(HermesTest, WithoutAnActivityTimeTheStartIsTheLastActivity)
{
    writeDatabase("CREATE TABLE sessions (id TEXT, started_at, ended_at, input_tokens, output_tokens);"
                  "INSERT INTO sessions VALUES ('h1', 1700000000, NULL, 3, 4);");
    const auto sessions = scan();
    ASSERT_EQ(sessions.size(), 1);
    EXPECT_EQ(sessions[0].lastActivity(), at(base));
}

TEST_F(HermesTest, UnreadableDatabasesGiveNoSessions)
{
    m_tree.mkdir("root");
    EXPECT_TRUE(scan().isEmpty());
    m_tree.write("root/state.db", QByteArray(4096, 'x'));
    EXPECT_TRUE(scan().isEmpty());

    writeDatabase(standardRows());
    SqliteWriter agent(m_tree.path("root/state.db"));
    agent.exec("BEGIN EXCLUSIVE; UPDATE sessions SET input_tokens = 1;");
    EXPECT_TRUE(scan().isEmpty());
    agent.exec("ROLLBACK;");
    EXPECT_EQ(scan().size(), 2);
}

// A FIFO must not hold the scan, and a database reached through a link lies outside the granted
// folder: neither is read, and neither is counted.
TEST_F(HermesTest, OnlyARegularDatabaseInTheFolderIsRead)
{
    SqliteWriter(m_tree.path("outside.db")).exec(standardRows());
    m_tree.mkdir("root");
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "FIFO" : "link");
        m_tree.remove("root/state.db");
        if (fifo)
            m_tree.fifo("root/state.db");
        else
            m_tree.symlink("root/state.db", m_tree.path("outside.db"));
        const auto before = ReadOnlyScan::contents(m_tree.root());
        QList<AdapterUsageSession> sessions;
        EXPECT_TRUE(returnsWithoutAWriter([&] { sessions = scan(); }, {m_tree.path("root/state.db")}));
        EXPECT_TRUE(sessions.isEmpty());
        EXPECT_EQ(m_adapter.unreadableSourceCount(), 0);
        EXPECT_EQ(ReadOnlyScan::contents(m_tree.root()), before);
    }
}

// A log too large to copy is left out; the figures then miss its rows, and the scan says so.
TEST_F(HermesTest, ALogTooLargeToCopyCountsTheDatabaseAsIncomplete)
{
    m_tree.mkdir("root");
    ReadOnlyScan::build(m_tree.path("root/state.db"), ReadOnlyScan::Journal::walCrashedWriter, standardRows());
    EXPECT_EQ(scan().size(), 2);
    EXPECT_EQ(m_adapter.unreadableSourceCount(), 0);

    // A sparse tail past the last frame: SQLite would stop reading there, and it takes no disk.
    QFile log(m_tree.path("root/state.db-wal"));
    ASSERT_TRUE(log.resize(UsageDatabase::privateCopyLimit));
    const auto before = ReadOnlyScan::contents(m_tree.path("root"));
    EXPECT_TRUE(scan().isEmpty()) << "every row is in the log";
    EXPECT_EQ(m_adapter.unreadableSourceCount(), 1);
    EXPECT_EQ(ReadOnlyScan::contents(m_tree.path("root")), before);
}

TEST_F(HermesTest, ScanningChangesNothingInTheAgentsFolder)
{
    using ReadOnlyScan::Journal;
    for (const Journal journal : ReadOnlyScan::allJournals) {
        SCOPED_TRACE(ReadOnlyScan::name(journal));
        m_tree.remove("root");
        m_tree.mkdir("root");
        const auto writer = ReadOnlyScan::build(m_tree.path("root/state.db"), journal, standardRows());
        const auto before = ReadOnlyScan::contents(m_tree.path("root"));
        EXPECT_EQ(scan().size(), 2);
        EXPECT_EQ(ReadOnlyScan::contents(m_tree.path("root")), before);
    }
}

} // namespace
