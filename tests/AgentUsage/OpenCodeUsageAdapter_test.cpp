#include "AgentUsage/OpenCodeUsageAdapter.h"

#include "AgentUsageAdapterContract.h"
#include "ReadOnlyScan.h"
#include "SqliteFixture.h"
#include "support/NoWaitOnFifo.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

constexpr qint64 baseMs = 1'700'000'000'000; // 2023-11-14 22:13:20 UTC

QDateTime at(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()); }

QByteArray tableSql(const char* table, bool withType = true)
{
    return QByteArray("CREATE TABLE ") + table
        + " (id TEXT, session_id TEXT, data TEXT, time_created INTEGER, time_updated INTEGER"
        + (withType ? ", type TEXT" : "") + ");";
}

// One message row; `data` is the message's JSON text (no single quotes).
QByteArray rowSql(const char* table, const char* id, const char* session, qint64 created, qint64 updated,
                  const QByteArray& data, const char* type = nullptr)
{
    QByteArray sql = QByteArray("INSERT INTO ") + table + " (id, session_id, data, time_created, time_updated"
        + (type ? ", type" : "") + ") VALUES ('" + id + "', '" + session + "', '" + data + "', "
        + QByteArray::number(created) + ", " + QByteArray::number(updated);
    if (type)
        sql += QByteArray(", '") + type + "'";
    return sql + ");";
}

QByteArray assistant(qint64 completedMs, int input, int output = 0, const char* role = "assistant")
{
    return QByteArray("{\"role\":\"") + role + "\",\"tokens\":{\"input\":" + QByteArray::number(input)
        + ",\"output\":" + QByteArray::number(output) + "},\"time\":{\"completed\":" + QByteArray::number(completedMs)
        + "}}";
}

// s1: two assistant messages (100 + 30 tokens) and a user message; s2: one message of 7.
QByteArray standardRows()
{
    return tableSql("message") + rowSql("message", "m1", "s1", baseMs, baseMs, assistant(baseMs, 90, 10))
        + rowSql("message", "m2", "s1", baseMs + 1000, baseMs + 1000, assistant(baseMs + 1000, 30))
        + rowSql("message", "u1", "s1", baseMs + 2000, baseMs + 2000, assistant(baseMs + 2000, 500, 0, "user"))
        + rowSql("message", "m3", "s2", baseMs + 5000, baseMs + 5000, assistant(baseMs + 5000, 7));
}

class OpenCodeContract : public AgentUsageAdapterContract {
protected:
    std::unique_ptr<AgentUsageAdapter> makeAdapter() override { return std::make_unique<OpenCodeUsageAdapter>(); }
    QList<ExpectedAdapterSession> writeSources(FixtureTree& tree) override
    {
        tree.mkdir("root");
        SqliteWriter(tree.path("root/opencode.db")).exec(standardRows());
        return {{"s1", 130, 2, at(baseMs + 1000)}, {"s2", 7, 1, at(baseMs + 5000)}};
    }
    std::optional<QString> databasePath() const override { return QStringLiteral("root/opencode.db"); }
    std::optional<QList<ExpectedAdapterSession>> changeSources(FixtureTree& tree) override
    {
        SqliteWriter(tree.path("root/opencode.db"))
            .exec(rowSql("message", "m4", "s2", baseMs + 9000, baseMs + 9000, assistant(baseMs + 9000, 3)));
        return QList<ExpectedAdapterSession>{{"s1", 130, 2, at(baseMs + 1000)}, {"s2", 10, 2, at(baseMs + 9000)}};
    }
    std::optional<std::int64_t> addUnreadableSource(FixtureTree& tree) override
    {
        // A second message table without its role column cannot be read; the first still is.
        SqliteWriter(tree.path("root/opencode.db")).exec(tableSql("session_message", false));
        return 1;
    }
};
MORROWDIAL_ADAPTER_CONTRACT_TESTS(OpenCodeContract)

class OpenCodeTest : public ::testing::Test {
protected:
    QList<AdapterUsageSession> scan(const QDateTime& since = at(0))
    {
        return m_adapter.sessions(m_tree.path("root"), since);
    }
    void writeDatabase(const QByteArray& sql)
    {
        m_tree.mkdir("root");
        SqliteWriter(m_tree.path("root/opencode.db")).exec(sql);
    }
    FixtureTree m_tree;
    OpenCodeUsageAdapter m_adapter;
};

TEST_F(OpenCodeTest, TokensSplitIntoInputOutputAndCached)
{
    // A member written twice counts by its first value, as a lookup by key finds it.
    const QByteArray tokens = "{\"input\":100,\"output\":20,\"reasoning\":5,\"cache\":{\"read\":50,\"write\":10},"
                              "\"input\":7}";
    const QByteArray data = "{\"role\":\"assistant\",\"tokens\":" + tokens + ",\"time\":{\"created\":1700000000}}";
    writeDatabase(tableSql("message") + rowSql("message", "m1", "s1", baseMs, baseMs, data));
    m_tree.write("files/storage/message/s1/m1.json", data);
    // Tokens held as JSON text in a string: the database reader takes them from that text.
    QByteArray quoted = tokens;
    quoted.replace("\"", "\\\"");
    m_tree.mkdir("text");
    SqliteWriter(m_tree.path("text/opencode.db"))
        .exec(tableSql("message")
              + rowSql("message", "m1", "s1", baseMs, baseMs,
                       "{\"role\":\"assistant\",\"tokens\":\"" + quoted + "\",\"time\":{\"created\":1700000000}}"));

    for (const QString& root : {QStringLiteral("root"), QStringLiteral("text"), QStringLiteral("files")}) {
        SCOPED_TRACE(root.toStdString());
        const auto sessions = m_adapter.sessions(m_tree.path(root), at(0));
        ASSERT_EQ(sessions.size(), 1);
        ASSERT_EQ(sessions[0].events.size(), 1);
        const AgentTokenMetrics metrics = sessions[0].events[0].metrics;
        EXPECT_EQ(metrics.inputTokens, 110);
        EXPECT_EQ(metrics.outputTokens, 25);
        EXPECT_EQ(metrics.cachedTokens, 50);
        EXPECT_EQ(metrics.totalTokens, 185);
        EXPECT_EQ(metrics.sessionCount, 0);
        EXPECT_EQ(sessions[0].events[0].date, at(baseMs));
    }
}

// What an "opencode.db" of each shape yields, and how many of its sources count as unreadable.
TEST_F(OpenCodeTest, DatabaseShapesAndTheirUnreadableCount)
{
    struct Case {
        const char* name;
        QByteArray sql;
        QStringList sessions;
        std::int64_t unreadable;
    };
    const QByteArray messageOnly = tableSql("message") + rowSql("message", "m1", "s1", baseMs, baseMs, assistant(baseMs, 5));
    const QByteArray sessionMessageOnly = tableSql("session_message")
        + rowSql("session_message", "m1", "s9", baseMs, baseMs, assistant(baseMs, 5, 0, "ignored"), "assistant");
    const Case cases[] = {
        {"only message, complete", messageOnly, {"s1"}, 0},
        {"only session_message, role in type", sessionMessageOnly, {"s9"}, 0},
        {"neither table", "CREATE TABLE other (x);", {}, 1},
        {"session_message without type, message read", messageOnly + tableSql("session_message", false), {"s1"}, 1},
        {"message lacking time_updated",
         "CREATE TABLE message (id TEXT, session_id TEXT, data TEXT, time_created INTEGER);", {}, 1},
        {"both tables lacking columns", "CREATE TABLE message (id); CREATE TABLE session_message (id);", {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_tree.remove("root");
        writeDatabase(c.sql);
        QStringList ids;
        for (const auto& session : scan())
            ids.append(session.id);
        EXPECT_EQ(ids, c.sessions);
        EXPECT_EQ(m_adapter.unreadableSourceCount(), c.unreadable);
    }
}

TEST_F(OpenCodeTest, AnUnreadableDatabaseHidesTheMessageFiles)
{
    m_tree.write("root/storage/message/s1/m1.json", assistant(baseMs, 5));
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    // A database outside the folder, reachable only through a link: never read.
    SqliteWriter(m_tree.path("outside.db")).exec(standardRows());
    const Case cases[] = {
        {"garbage file", [&] { m_tree.write("root/opencode.db", QByteArray(4096, 'x')); }},
        {"folder", [&] { m_tree.mkdir("root/opencode.db"); }},
        {"FIFO", [&] { m_tree.fifo("root/opencode.db"); }},
        {"link to a database", [&] { m_tree.symlink("root/opencode.db", m_tree.path("outside.db")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_tree.remove("root/opencode.db");
        c.make();
        const auto before = ReadOnlyScan::contents(m_tree.root());
        QList<AdapterUsageSession> sessions;
        EXPECT_TRUE(returnsWithoutAWriter([&] { sessions = scan(); }, {m_tree.path("root/opencode.db")}));
        EXPECT_TRUE(sessions.isEmpty());
        EXPECT_EQ(m_adapter.unreadableSourceCount(), 1);
        EXPECT_EQ(ReadOnlyScan::contents(m_tree.root()), before);
    }
    m_tree.remove("root/opencode.db");
    EXPECT_EQ(scan().size(), 1);
    EXPECT_EQ(m_adapter.unreadableSourceCount(), 0);
}

// What an agent that moved its data leaves: a link that names nothing is no database.
TEST_F(OpenCodeTest, ADanglingDatabaseLinkIsNoDatabase)
{
    m_tree.write("root/storage/message/s1/m1.json", assistant(baseMs, 5));
    m_tree.symlink("root/opencode.db", m_tree.path("nowhere.db"));
    const auto before = ReadOnlyScan::contents(m_tree.root());
    const auto sessions = scan();
    EXPECT_EQ(ReadOnlyScan::contents(m_tree.root()), before);
    ASSERT_EQ(sessions.size(), 1);
    EXPECT_EQ(sessions.first().metrics().totalTokens, 5);
    EXPECT_EQ(m_adapter.unreadableSourceCount(), 0);
}

TEST_F(OpenCodeTest, DatabaseLockedByAWriterCountsAsUnreadable)
{
    writeDatabase(standardRows());
    SqliteWriter agent(m_tree.path("root/opencode.db"));
    agent.exec("BEGIN EXCLUSIVE; INSERT INTO message (id) VALUES ('x');");
    EXPECT_TRUE(scan().isEmpty());
    EXPECT_GE(m_adapter.unreadableSourceCount(), 1);
    agent.exec("ROLLBACK;");
    EXPECT_EQ(scan().size(), 2);
    EXPECT_EQ(m_adapter.unreadableSourceCount(), 0);
}

TEST_F(OpenCodeTest, TheLaterTableWinsForTheSameMessage)
{
    writeDatabase(tableSql("message") + tableSql("session_message")
                  + rowSql("message", "m1", "s1", baseMs, baseMs, assistant(baseMs, 5))
                  + rowSql("session_message", "m1", "s1", baseMs, baseMs, assistant(baseMs, 8), "assistant"));
    const auto sessions = scan();
    ASSERT_EQ(sessions.size(), 1);
    ASSERT_EQ(sessions[0].events.size(), 1);
    EXPECT_EQ(sessions[0].metrics().totalTokens, 8);
}

TEST_F(OpenCodeTest, SessionsAreChosenByUpdateAndKeptByTheirNewestMessage)
{
    const qint64 since = baseMs + 100'000;
    writeDatabase(tableSql("message")
                  // Updated after `since`, but its newest assistant message is older: dropped.
                  + rowSql("message", "a1", "stale", baseMs, since + 1, assistant(baseMs, 5))
                  // An old message and a new one: kept with both events.
                  + rowSql("message", "b1", "live", baseMs, baseMs, assistant(baseMs, 5))
                  + rowSql("message", "b2", "live", since, since, assistant(since, 6))
                  // Never updated since: not even queried.
                  + rowSql("message", "c1", "old", baseMs, baseMs, assistant(since + 5, 7))
                  // All tokens zero: no event, so no session.
                  + rowSql("message", "d1", "zero", since, since, assistant(since, 0)));
    const auto sessions = scan(at(since));
    ASSERT_EQ(sessions.size(), 1);
    EXPECT_EQ(sessions[0].id, "live");
    EXPECT_EQ(sessions[0].events.size(), 2);
    EXPECT_EQ(sessions[0].metrics().totalTokens, 11);
}

TEST_F(OpenCodeTest, TimestampFallbacksDifferBetweenDatabaseAndFiles)
{
    const QByteArray nullCompleted = "{\"role\":\"assistant\",\"id\":\"x\",\"tokens\":{\"input\":4},"
                                     "\"time\":{\"completed\":null,\"created\":1700000100}}";
    const QByteArray noTime = "{\"role\":\"assistant\",\"tokens\":{\"input\":4},\"time\":{}}";
    writeDatabase(tableSql("message") + rowSql("message", "m1", "s1", baseMs, baseMs, nullCompleted)
                  + rowSql("message", "m2", "s2", baseMs + 7000, baseMs, noTime));
    const auto fromDatabase = scan();
    ASSERT_EQ(fromDatabase.size(), 2);
    EXPECT_EQ(fromDatabase[0].events.value(0).date, at(baseMs + 100'000)); // created
    EXPECT_EQ(fromDatabase[1].events.value(0).date, at(baseMs + 7000));    // time_created

    // In a file, a present "completed" wins even when null, and gives no date.
    m_tree.write("files/storage/message/s1/m1.json", nullCompleted);
    EXPECT_TRUE(m_adapter.sessions(m_tree.path("files"), at(0)).isEmpty());
}

TEST_F(OpenCodeTest, MessageFilesTakeTheirNamesAndSkipWhatTheyCannotRead)
{
    const QByteArray bare = "{\"role\":\"assistant\",\"tokens\":{\"input\":3},\"time\":{\"created\":1700000000}}";
    m_tree.write("root/storage/message/ses_a/msg_1.json", bare);
    m_tree.write("root/storage/message/ses_a/msg_2.json",
                 "{\"role\":\"assistant\",\"id\":\"m2\",\"sessionID\":\"other\",\"tokens\":{\"output\":4},"
                 "\"time\":{\"created\":\"2023-11-14T22:13:21Z\"}}");
    // Each skipped silently: too large, not JSON, not an object, a user message, no tokens, a link.
    QByteArray huge = bare;
    huge.append(QByteArray(OpenCodeUsageAdapter::maxMessageFileSize + 1 - bare.size(), ' '));
    m_tree.write("root/storage/message/ses_a/huge.json", huge);
    m_tree.write("root/storage/message/ses_a/broken.json", "{\"role\":");
    m_tree.write("root/storage/message/ses_a/array.json", "[1]");
    m_tree.write("root/storage/message/ses_a/user.json",
                 "{\"role\":\"user\",\"tokens\":{\"input\":3},\"time\":{\"created\":1700000000}}");
    m_tree.write("root/storage/message/ses_a/notokens.json", "{\"role\":\"assistant\",\"time\":{\"created\":1}}");
    m_tree.write("elsewhere/linked.json", bare);
    m_tree.symlink("root/storage/message/ses_a/linked.json", m_tree.path("elsewhere/linked.json"));
    // A file of exactly the cap is still read.
    QByteArray atCap = "{\"role\":\"assistant\",\"sessionID\":\"capped\",\"tokens\":{\"input\":2},"
                       "\"time\":{\"created\":1700000000}}";
    atCap.append(QByteArray(OpenCodeUsageAdapter::maxMessageFileSize - atCap.size(), ' '));
    m_tree.write("root/storage/message/ses_b/cap.json", atCap);

    const auto sessions = scan();
    ASSERT_EQ(sessions.size(), 3);
    EXPECT_EQ(sessions[0].id, "capped");
    EXPECT_EQ(sessions[1].id, "other");
    EXPECT_EQ(sessions[1].events.value(0).id, "m2");
    EXPECT_EQ(sessions[1].events.value(0).date, at(baseMs + 1000));
    EXPECT_EQ(sessions[2].id, "ses_a");
    ASSERT_EQ(sessions[2].events.size(), 1);
    EXPECT_EQ(sessions[2].events[0].id, "msg_1.json");
    EXPECT_EQ(sessions[2].events[0].metrics.totalTokens, 3);
    EXPECT_EQ(m_adapter.unreadableSourceCount(), 0);
}

TEST_F(OpenCodeTest, TheDatabaseWinsOverMessageFiles)
{
    writeDatabase(standardRows());
    m_tree.write("root/storage/message/files/m9.json",
                 "{\"role\":\"assistant\",\"tokens\":{\"input\":3},\"time\":{\"created\":1700000000}}");
    QStringList ids;
    for (const auto& session : scan())
        ids.append(session.id);
    EXPECT_EQ(ids, QStringList({"s1", "s2"}));
}

// One assistant message as OpenCode writes it; a fork copies it under a new id into the new
// session with everything else as it was.
struct Written {
    const char* id;
    const char* session;
    qint64 created; // milliseconds; the reply completes 3 s later
    int input;
    int output;
    int reasoning = 0;
    int cacheRead = 0;
    int cacheWrite = 0;
    const char* model = "model-large";
    const char* provider = "provider-one";

    Written copy(const char* newId, const char* newSession) const
    {
        Written copied = *this;
        copied.id = newId;
        copied.session = newSession;
        return copied;
    }
    std::int64_t total() const { return input + output + reasoning + cacheRead + cacheWrite; }
    QByteArray data() const
    {
        return QByteArray("{\"id\":\"") + id + "\",\"sessionID\":\"" + session
            + "\",\"role\":\"assistant\",\"modelID\":\"" + model + "\",\"providerID\":\"" + provider
            + "\",\"time\":{\"created\":" + QByteArray::number(created) + ",\"completed\":"
            + QByteArray::number(created + 3000) + "},\"tokens\":{\"input\":" + QByteArray::number(input)
            + ",\"output\":" + QByteArray::number(output) + ",\"reasoning\":" + QByteArray::number(reasoning)
            + ",\"cache\":{\"read\":" + QByteArray::number(cacheRead) + ",\"write\":" + QByteArray::number(cacheWrite)
            + "}}}";
    }
    // The row of the "message" table; a copy's row is written when the fork is made.
    QByteArray row(qint64 written) const
    {
        return rowSql("message", id, session, written, written, data());
    }
};

using SessionTotals = QList<std::pair<QString, std::int64_t>>;

SessionTotals totalsOf(const QList<AdapterUsageSession>& sessions)
{
    SessionTotals totals;
    for (const AdapterUsageSession& session : sessions)
        totals.append({session.id, session.metrics().totalTokens});
    return totals;
}

// A fork copies the messages before the fork point into the new session under new ids, with
// their times, model, provider and tokens unchanged; the copies count once, and the fork's own
// messages count. Every shape is scanned twice: a rescan gives the same.
TEST_F(OpenCodeTest, ForkedSessionsCountTheirCopiesOnce)
{
    const qint64 forkedAt = baseMs + 3'600'000;
    // 100 + 20 + 5 + 50 + 10 = 185 and 200 + 30 = 230.
    const Written m1{"msg_01", "ses_a", baseMs, 100, 20, 5, 50, 10};
    const Written m2{"msg_02", "ses_a", baseMs + 60'000, 200, 30};
    struct Case {
        const char* name;
        QList<Written> messages;
        SessionTotals expected;
        bool asFiles = false;
    };
    const Case cases[] = {
        // Both sessions begin with m1: on that tie the lower session id keeps the copies.
        {"a fork with two copied messages and one new",
         {m1, m2, m1.copy("msg_11", "ses_b"), m2.copy("msg_12", "ses_b"), {"msg_13", "ses_b", forkedAt, 40, 4}},
         {{"ses_a", 415}, {"ses_b", 44}}},
        {"the fork has the lower id",
         {m1.copy("msg_11", "ses_0"), m2.copy("msg_12", "ses_0"), {"msg_13", "ses_0", forkedAt, 40, 4}, m1, m2,
          {"msg_03", "ses_a", forkedAt + 60'000, 7, 1}},
         {{"ses_0", 459}, {"ses_a", 8}}},
        {"three forks of one session",
         {m1, m2, m1.copy("msg_11", "ses_b"), m2.copy("msg_12", "ses_b"), {"msg_13", "ses_b", forkedAt, 40, 4},
          m1.copy("msg_21", "ses_c"), m2.copy("msg_22", "ses_c"), {"msg_23", "ses_c", forkedAt, 41, 4},
          m1.copy("msg_31", "ses_d"), {"msg_33", "ses_d", forkedAt, 42, 4}},
         {{"ses_a", 415}, {"ses_b", 44}, {"ses_c", 45}, {"ses_d", 46}}},
        // ses_c forks ses_b after its own message msg_13 (40 + 4).
        {"a fork of a fork",
         {m1, m2, m1.copy("msg_11", "ses_b"), m2.copy("msg_12", "ses_b"), {"msg_13", "ses_b", forkedAt, 40, 4},
          m1.copy("msg_21", "ses_c"), m2.copy("msg_22", "ses_c"),
          Written{"msg_13", "ses_b", forkedAt, 40, 4}.copy("msg_23", "ses_c"), {"msg_24", "ses_c", forkedAt + 1, 1, 1}},
         {{"ses_a", 415}, {"ses_b", 44}, {"ses_c", 2}}},
        {"the session that began first keeps the copies whatever the ids",
         {m1, m2, m2.copy("msg_12", "ses_0"), {"msg_13", "ses_0", forkedAt, 40, 4}}, {{"ses_0", 44}, {"ses_a", 415}}},
        {"one session holding two messages alike counts both",
         {m1, m2, m2.copy("msg_03", "ses_a")}, {{"ses_a", 645}}},
        {"the same times and tokens from another model are no copy",
         {m1, [&] { Written other = m1.copy("msg_11", "ses_b"); other.model = "model-small"; return other; }()},
         {{"ses_a", 185}, {"ses_b", 185}}},
        {"the same tokens at another time are no copy",
         {m1, [&] { Written other = m1.copy("msg_11", "ses_b"); other.created += 1; return other; }()},
         {{"ses_a", 185}, {"ses_b", 185}}},
        {"message files: a fork with two copied messages and one new",
         {m1, m2, m1.copy("msg_11", "ses_b"), m2.copy("msg_12", "ses_b"), {"msg_13", "ses_b", forkedAt, 40, 4}},
         {{"ses_a", 415}, {"ses_b", 44}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_tree.remove("root");
        m_tree.mkdir("root");
        if (c.asFiles) {
            for (const Written& message : c.messages)
                m_tree.write(QStringLiteral("root/storage/message/%1/%2.json").arg(message.session, message.id),
                             message.data());
        } else {
            QByteArray sql = tableSql("message");
            for (const Written& message : c.messages)
                sql += message.row(message.created);
            writeDatabase(sql);
        }
        EXPECT_EQ(totalsOf(scan()), c.expected);
        EXPECT_EQ(m_adapter.unreadableSourceCount(), 0);
        EXPECT_EQ(totalsOf(scan()), c.expected);
        EXPECT_EQ(totalsOf(OpenCodeUsageAdapter().sessions(m_tree.path("root"), at(0))), c.expected);
    }
}

// Non-stable builds name their database "opencode-<channel>.db". Without "opencode.db" every
// channel database is read, and a message id counts once.
TEST_F(OpenCodeTest, ChannelDatabases)
{
    const Written m1{"msg_01", "ses_a", baseMs, 100, 20};
    const Written m2{"msg_02", "ses_a", baseMs + 60'000, 200, 30};
    const Written m3{"msg_03", "ses_b", baseMs + 120'000, 7, 1};
    const auto database = [](const QList<Written>& messages) {
        QByteArray sql = tableSql("message");
        for (const Written& message : messages)
            sql += message.row(message.created);
        return sql;
    };
    struct Case {
        const char* name;
        QList<std::pair<const char*, QByteArray>> databases;
        SessionTotals expected;
        std::int64_t unreadable = 0;
    };
    const Case cases[] = {
        {"a channel database only", {{"opencode-beta.db", database({m1, m2})}}, {{"ses_a", 350}}},
        {"two channel databases sharing a message",
         {{"opencode-beta.db", database({m1, m2})}, {"opencode-dev_2.db", database({m2, m3})}},
         {{"ses_a", 350}, {"ses_b", 8}}},
        {"opencode.db beside a channel database: only opencode.db counts",
         {{"opencode.db", database({m1})}, {"opencode-beta.db", database({m2, m3})}},
         {{"ses_a", 120}}},
        {"names that are no channel database are not read",
         {{"opencode-.db", database({m1})}, {"opencode-be.ta.db", database({m2})}, {"opencode-beta.db.bak", database({m3})},
          {"opencode-nightly.db", database({m3})}},
         {{"ses_b", 8}}},
        {"an unreadable channel database counts, the others are read",
         {{"opencode-beta.db", "CREATE TABLE other (x);"}, {"opencode-dev.db", database({m3})}},
         {{"ses_b", 8}},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_tree.remove("root");
        m_tree.mkdir("root");
        for (const auto& [name, sql] : c.databases)
            SqliteWriter(m_tree.path(QStringLiteral("root/") + QLatin1String(name))).exec(sql);
        // Message files beside a database are never read.
        m_tree.write("root/storage/message/ses_z/msg_z.json", Written{"msg_z", "ses_z", baseMs, 5, 5}.data());
        EXPECT_EQ(totalsOf(scan()), c.expected);
        EXPECT_EQ(m_adapter.unreadableSourceCount(), c.unreadable);
        EXPECT_EQ(totalsOf(scan()), c.expected);
        EXPECT_EQ(m_adapter.unreadableSourceCount(), c.unreadable);
    }
}

TEST_F(OpenCodeTest, ScanningChangesNothingInTheAgentsFolder)
{
    using ReadOnlyScan::Journal;
    for (const Journal journal : ReadOnlyScan::allJournals) {
        SCOPED_TRACE(ReadOnlyScan::name(journal));
        m_tree.remove("root");
        m_tree.mkdir("root");
        const auto writer = ReadOnlyScan::build(m_tree.path("root/opencode.db"), journal, standardRows());
        const auto before = ReadOnlyScan::contents(m_tree.path("root"));
        const bool logLeft = journal == Journal::walIdleWriter || journal == Journal::walCrashedWriter;
        EXPECT_EQ(before.count("opencode.db-wal"), logLeft ? 1u : 0u);
        EXPECT_EQ(scan().size(), 2);
        EXPECT_EQ(m_adapter.unreadableSourceCount(), 0);
        EXPECT_EQ(ReadOnlyScan::contents(m_tree.path("root")), before);
    }
}

} // namespace
