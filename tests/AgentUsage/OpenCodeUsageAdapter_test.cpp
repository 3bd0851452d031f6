#include "AgentUsage/OpenCodeUsageAdapter.h"

#include "AgentUsageAdapterContract.h"
#include "ReadOnlyScan.h"
#include "SqliteFixture.h"
#include "support/NoWaitOnFifo.h"

#include <QTimeZone>

#include <tuple>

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
    std::optional<QList<ExpectedAdapterSession>> deleteSession(FixtureTree& tree) override
    {
        SqliteWriter(tree.path("root/opencode.db")).exec("DELETE FROM message WHERE session_id = 's1';");
        return QList<ExpectedAdapterSession>{{"s2", 10, 2, at(baseMs + 9000)}};
    }
    std::optional<QList<ExpectedAdapterSession>> addAbsurdCalls(FixtureTree& tree) override
    {
        // Replies whose counters were damaged (1e30, 2^63 as a number and as a text) between
        // sound ones.
        const auto reply = [](qint64 completedMs, const char* tokens) {
            return QByteArray("{\"role\":\"assistant\",\"tokens\":") + tokens + ",\"time\":{\"completed\":"
                + QByteArray::number(completedMs) + "}}";
        };
        SqliteWriter(tree.path("root/opencode.db"))
            .exec(rowSql("message", "m5", "s1", baseMs + 1500, baseMs + 1500, reply(baseMs + 1500, R"({"input":1e30,"output":1})"))
                  + rowSql("message", "m6", "s1", baseMs + 1600, baseMs + 1600,
                           reply(baseMs + 1600, R"({"input":2,"output":9223372036854775808})"))
                  + rowSql("message", "m7", "s1", baseMs + 1700, baseMs + 1700,
                           reply(baseMs + 1700, R"({"input":4,"cache":{"read":"9223372036854775808"}})"))
                  + rowSql("message", "m8", "s1", baseMs + 3000, baseMs + 3000, assistant(baseMs + 3000, 4, 1)));
        return QList<ExpectedAdapterSession>{{"s1", 135, 3, at(baseMs + 3000)}, {"s2", 7, 1, at(baseMs + 5000)}};
    }
    std::optional<QString> addCall(FixtureTree& tree, const QList<QByteArray>& counters) override
    {
        // Input, output, then the cache's reads and writes.
        const QByteArray tokens = "{" + counterMembers({"input", "output"}, counters.mid(0, 2))
            + (counters.size() > 2 ? ",\"cache\":{" + counterMembers({"read", "write"}, counters.mid(2)) + "}" : "") + "}";
        SqliteWriter(tree.path("root/opencode.db"))
            .exec(rowSql("message", "m9", "s1", baseMs + 1500, baseMs + 1500,
                         "{\"role\":\"assistant\",\"tokens\":" + tokens + ",\"time\":{\"completed\":"
                             + QByteArray::number(baseMs + 1500) + "}}"));
        return QStringLiteral("s1");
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
        // Without the parts' message ids the steps cannot be told: the messages count their own
        // tokens, and the source is incomplete.
        {"part table without message_id", messageOnly + "CREATE TABLE part (id TEXT, data TEXT);", {"s1"}, 1},
        {"part table without rows",
         messageOnly + "CREATE TABLE part (id TEXT, message_id TEXT, session_id TEXT, data TEXT);", {"s1"}, 0},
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

// One model step of an assistant reply: what its "step-finish" part records.
struct Step {
    int input;
    int output;
    int reasoning = 0;
    int cacheRead = 0;
    int cacheWrite = 0;
    double cost = 0.002;
    // The tokens as written instead, when they were damaged.
    const char* written = nullptr;

    QByteArray tokens() const
    {
        if (written)
            return written;
        return "{\"input\":" + QByteArray::number(input) + ",\"output\":" + QByteArray::number(output)
            + ",\"reasoning\":" + QByteArray::number(reasoning) + ",\"cache\":{\"read\":"
            + QByteArray::number(cacheRead) + ",\"write\":" + QByteArray::number(cacheWrite) + "}}";
    }
};

// An assistant reply as OpenCode stores it: the message, and its parts in order. Each step writes
// a "step-start" part, its text, a tool call when it is not the last step, and a "step-finish"
// part with the step's own tokens and cost. The message's "tokens" are overwritten by every step,
// so they hold the last step's, while its "cost" adds up. A fork copies the message and its parts
// under new ids, with everything else as it was.
struct Reply {
    const char* id;
    const char* session;
    qint64 created; // milliseconds; each step takes 2 s
    QList<Step> steps;
    // Older releases wrote the message alone.
    bool withParts = true;
    // Still at work: not completed, and its last step so far called a tool.
    bool running = false;

    Reply copy(const char* newId, const char* newSession) const
    {
        Reply copied = *this;
        copied.id = newId;
        copied.session = newSession;
        return copied;
    }
    qint64 completed() const { return created + 2000 * steps.size(); }
    QByteArray data() const
    {
        double cost = 0;
        for (const Step& step : steps)
            cost += step.cost;
        return QByteArray("{\"id\":\"") + id + "\",\"sessionID\":\"" + session
            + "\",\"role\":\"assistant\",\"modelID\":\"model-large\",\"providerID\":\"provider-one\",\"time\":{"
              "\"created\":" + QByteArray::number(created)
            + (running ? QByteArray() : ",\"completed\":" + QByteArray::number(completed())) + "},\"cost\":"
            + QByteArray::number(cost) + ",\"tokens\":" + steps.last().tokens() + "}";
    }
    // The parts' ids and their data as the database holds it (the file layout adds the ids).
    QList<std::pair<QByteArray, QByteArray>> parts() const
    {
        QList<std::pair<QByteArray, QByteArray>> result;
        if (!withParts)
            return result;
        const auto add = [&](const QByteArray& data) {
            result.append({QByteArray(id) + "-prt" + QByteArray::number(result.size()), data});
        };
        for (qsizetype i = 0; i < steps.size(); ++i) {
            const bool last = i == steps.size() - 1 && !running;
            add("{\"type\":\"step-start\",\"snapshot\":\"4b825dc6\"}");
            add("{\"type\":\"text\",\"text\":\"Looking at the reader first.\",\"time\":{\"start\":"
                + QByteArray::number(created + 2000 * i) + "}}");
            if (!last) {
                // A tool's output may quote a step record; it is text, not a step.
                add("{\"type\":\"tool\",\"callID\":\"call_" + QByteArray::number(i)
                    + "\",\"tool\":\"bash\",\"state\":{\"status\":\"completed\",\"input\":{\"command\":"
                      "\"grep -rn step-finish .\"},\"output\":\"log.json: {\\\"type\\\":\\\"step-finish\\\","
                      "\\\"tokens\\\":{\\\"input\\\":99999}}\",\"title\":\"step-finish\"}}");
            }
            add("{\"type\":\"step-finish\",\"reason\":\"" + QByteArray(last ? "stop" : "tool-calls")
                + "\",\"snapshot\":\"4b825dc6\",\"cost\":" + QByteArray::number(steps[i].cost)
                + ",\"tokens\":" + steps[i].tokens() + "}");
        }
        return result;
    }
};

QByteArray partTableSql()
{
    return "CREATE TABLE part (id TEXT PRIMARY KEY, message_id TEXT NOT NULL, session_id TEXT NOT NULL, "
           "time_created INTEGER NOT NULL, time_updated INTEGER NOT NULL, data TEXT NOT NULL);";
}

// The database rows of the replies: each message row, and its part rows.
QByteArray replyRows(const QList<Reply>& replies)
{
    QByteArray sql = tableSql("message") + partTableSql();
    for (const Reply& reply : replies) {
        sql += rowSql("message", reply.id, reply.session, reply.created, reply.completed(), reply.data());
        for (const auto& [part, data] : reply.parts()) {
            sql += "INSERT INTO part VALUES ('" + part + "', '" + reply.id + "', '" + reply.session + "', "
                + QByteArray::number(reply.created) + ", " + QByteArray::number(reply.completed()) + ", '" + data
                + "');";
        }
    }
    return sql;
}

// The older layout: storage/message/<session>/<message>.json and storage/part/<message>/<part>.json.
void writeReplyFiles(FixtureTree& tree, const QString& root, const QList<Reply>& replies)
{
    for (const Reply& reply : replies) {
        tree.write(QStringLiteral("%1/storage/message/%2/%3.json").arg(root, reply.session, reply.id), reply.data());
        for (const auto& [part, data] : reply.parts()) {
            const QByteArray withIds = "{\"id\":\"" + part + "\",\"messageID\":\"" + reply.id + "\",\"sessionID\":\""
                + reply.session + "\"," + data.mid(1);
            tree.write(QStringLiteral("%1/storage/part/%2/%3.json")
                           .arg(root, QLatin1String(reply.id), QString::fromLatin1(part)),
                       withIds);
        }
    }
}

struct SessionUsage {
    QString id;
    std::int64_t total = 0;
    std::int64_t input = 0;
    std::int64_t output = 0;
    std::int64_t cached = 0;
    qsizetype events = 0;
    friend bool operator==(const SessionUsage&, const SessionUsage&) = default;
    friend void PrintTo(const SessionUsage& u, std::ostream* os)
    {
        *os << u.id.toStdString() << ": " << u.total << " (" << u.input << " in, " << u.output << " out, "
            << u.cached << " cached) in " << u.events << " events";
    }
};

QList<SessionUsage> usageOf(const QList<AdapterUsageSession>& sessions)
{
    QList<SessionUsage> usage;
    for (const AdapterUsageSession& session : sessions) {
        const AgentTokenMetrics m = session.metrics();
        usage.append(
            {session.id, m.totalTokens, m.inputTokens, m.outputTokens, m.cachedTokens, session.events.size()});
    }
    return usage;
}

// A message that holds several model steps counts each step once, in the database and in the
// older file layout, on the first scan, on a rescan and for a fresh reader alike.
TEST_F(OpenCodeTest, EveryModelStepCountsOnce)
{
    // 10,512 + 180 + 64 = 10,756; 1,320 + 95 + 10,400 = 11,815; 880 + 610 + 120 + 11,700 = 13,310;
    // 2,400 + 600 + 350 + 12,500 = 15,850.
    const Step s1{10'512, 180, 64, 0, 0, 0.0131};
    const Step s2{1'320, 95, 0, 10'400, 0, 0.0042};
    const Step s3{880, 610, 120, 11'700, 0, 0.0067};
    const Step s4{2'400, 350, 0, 12'500, 600, 0.0088};
    const Reply threeSteps{"msg_01", "ses_a", baseMs, {s1, s2, s3}};
    const qint64 forkedAt = baseMs + 3'600'000;
    struct Case {
        const char* name;
        QList<Reply> replies;
        QList<SessionUsage> expected;
    };
    const Case cases[] = {
        // 35,881 (12,712 in, 1,069 out, 22,100 cached) + 15,850 (3,000 in, 350 out, 12,500 cached).
        {"a reply of three steps and a reply of one",
         {threeSteps, {"msg_02", "ses_a", baseMs + 60'000, {s4}}},
         {{"ses_a", 51'731, 15'712, 1'419, 34'600, 2}}},
        {"one message per step, as the current release writes",
         {{"msg_01", "ses_a", baseMs, {s1}}, {"msg_02", "ses_a", baseMs + 2000, {s2}},
          {"msg_03", "ses_a", baseMs + 4000, {s3}}, {"msg_04", "ses_a", baseMs + 60'000, {s4}}},
         {{"ses_a", 51'731, 15'712, 1'419, 34'600, 4}}},
        {"a message written without its steps counts its own tokens",
         {[&] { Reply alone = threeSteps; alone.withParts = false; return alone; }()},
         {{"ses_a", 13'310, 880, 730, 11'700, 1}}},
        // The fork copies the reply and its steps; its own reply is one step.
        {"a fork of a reply of three steps",
         {threeSteps, threeSteps.copy("msg_11", "ses_b"), {"msg_12", "ses_b", forkedAt, {s4}}},
         {{"ses_a", 35'881, 12'712, 1'069, 22'100, 1}, {"ses_b", 15'850, 3'000, 350, 12'500, 1}}},
        // Both begin with the same reply: the lower session id keeps the copy.
        {"a fork with the lower id keeps the copied reply",
         {threeSteps, {"msg_02", "ses_a", forkedAt + 60'000, {{700, 50}}}, threeSteps.copy("msg_11", "ses_0"),
          {"msg_12", "ses_0", forkedAt, {s4}}},
         {{"ses_0", 51'731, 15'712, 1'419, 34'600, 2}, {"ses_a", 750, 700, 50, 0, 1}}},
    };
    for (const Case& c : cases) {
        // The database with and without the indexes OpenCode makes on its part table.
        enum class Layout { database, indexedDatabase, messageFiles };
        for (const Layout layout : {Layout::database, Layout::indexedDatabase, Layout::messageFiles}) {
            const bool asFiles = layout == Layout::messageFiles;
            SCOPED_TRACE(std::string(c.name)
                         + (asFiles                               ? ", message files"
                                : layout == Layout::indexedDatabase ? ", indexed database"
                                                                    : ", database"));
            m_tree.remove("root");
            m_tree.mkdir("root");
            if (asFiles)
                writeReplyFiles(m_tree, QStringLiteral("root"), c.replies);
            else
                writeDatabase(replyRows(c.replies)
                              + (layout == Layout::indexedDatabase
                                     ? QByteArray("CREATE INDEX part_message_id_id_idx ON part (message_id, id);"
                                                  "CREATE INDEX part_session_idx ON part (session_id);")
                                     : QByteArray()));
            EXPECT_EQ(usageOf(scan()), c.expected);
            EXPECT_EQ(m_adapter.unreadableSourceCount(), 0);
            EXPECT_EQ(usageOf(scan()), c.expected);
            EXPECT_EQ(usageOf(OpenCodeUsageAdapter().sessions(m_tree.path("root"), at(0))), c.expected);
        }
    }
}

// A step or a message whose counters no call reaches (1e30, 2^63 as a number and as a text) is set
// aside like a malformed one: the reply's other steps and the session's other replies count, in
// the database and in the older file layout alike.
TEST_F(OpenCodeTest, ACallBeyondAnyCountCostsOnlyItself)
{
    const Step sound1{10'512, 180, 64};       // 10,756
    const Step sound2{880, 610, 120, 11'700}; // 13,310
    const Step exponent{0, 0, 0, 0, 0, 0.002, R"({"input":1e30,"output":1})"};
    const Step twoTo63{0, 0, 0, 0, 0, 0.002, R"({"input":5,"output":9223372036854775808})"};
    const Step text{0, 0, 0, 0, 0, 0.002, R"({"input":5,"cache":{"read":"9223372036854775808"}})"};
    const Reply later{"msg_09", "ses_a", baseMs + 60'000, {{2'400, 350, 0, 12'500, 600}}}; // 15,850
    struct Case {
        const char* name;
        QList<Reply> replies;
        SessionUsage expected;
    };
    const Case cases[] = {
        {"a damaged step between sound ones",
         {{"msg_01", "ses_a", baseMs, {sound1, exponent, sound2}}, later},
         {"ses_a", 39'916, 14'392, 1'324, 24'200, 2}},
        // The message's tokens repeat its last step's.
        {"a damaged last step", {{"msg_01", "ses_a", baseMs, {sound1, twoTo63}}, later},
         {"ses_a", 26'606, 13'512, 594, 12'500, 2}},
        {"a damaged message written without its steps",
         {[&] { Reply alone{"msg_01", "ses_a", baseMs, {text}}; alone.withParts = false; return alone; }(), later},
         {"ses_a", 15'850, 3'000, 350, 12'500, 1}},
        {"one message per step, one of them damaged",
         {{"msg_01", "ses_a", baseMs, {sound1}}, {"msg_02", "ses_a", baseMs + 2000, {exponent}},
          {"msg_03", "ses_a", baseMs + 4000, {sound2}}, later},
         {"ses_a", 39'916, 14'392, 1'324, 24'200, 3}},
    };
    for (const Case& c : cases) {
        enum class Layout { database, indexedDatabase, messageFiles };
        for (const Layout layout : {Layout::database, Layout::indexedDatabase, Layout::messageFiles}) {
            SCOPED_TRACE(std::string(c.name)
                         + (layout == Layout::messageFiles      ? ", message files"
                                : layout == Layout::indexedDatabase ? ", indexed database"
                                                                    : ", database"));
            m_tree.remove("root");
            m_tree.mkdir("root");
            if (layout == Layout::messageFiles)
                writeReplyFiles(m_tree, QStringLiteral("root"), c.replies);
            else
                writeDatabase(replyRows(c.replies)
                              + (layout == Layout::indexedDatabase
                                     ? QByteArray("CREATE INDEX part_message_id_id_idx ON part (message_id, id);")
                                     : QByteArray()));
            EXPECT_EQ(usageOf(OpenCodeUsageAdapter().sessions(m_tree.path("root"), at(0))), QList{c.expected});
        }
    }
}

// A channel database seeded from another holds the same reply with its steps: the steps count
// once, with the reply, from the database that keeps it.
TEST_F(OpenCodeTest, ChannelDatabasesCountAReplysStepsOnce)
{
    const Reply threeSteps{
        "msg_01", "ses_a", baseMs, {{10'512, 180, 64}, {1'320, 95, 0, 10'400}, {880, 610, 120, 11'700}}};
    const Reply later{"msg_02", "ses_a", baseMs + 60'000, {{2'400, 350, 0, 12'500, 600}}};
    m_tree.mkdir("root");
    SqliteWriter(m_tree.path("root/opencode-beta.db")).exec(replyRows({threeSteps}));
    SqliteWriter(m_tree.path("root/opencode-dev.db")).exec(replyRows({threeSteps, later}));
    const QList<SessionUsage> expected{{"ses_a", 51'731, 15'712, 1'419, 34'600, 2}};
    EXPECT_EQ(usageOf(scan()), expected);
    EXPECT_EQ(m_adapter.unreadableSourceCount(), 0);
    EXPECT_EQ(usageOf(scan()), expected);
    EXPECT_EQ(usageOf(OpenCodeUsageAdapter().sessions(m_tree.path("root"), at(0))), expected);
}

// A reply at work already has the steps it finished; a scan between a step's part and the update
// of the message's tokens still sees that step.
TEST_F(OpenCodeTest, AReplyAtWorkCountsTheStepsItFinished)
{
    const Step s1{10'512, 180, 64};
    const Step s2{1'320, 95, 0, 10'400};
    const Step s3{880, 610, 120, 11'700};
    Reply running{"msg_01", "ses_a", baseMs, {s1, s2}};
    running.running = true;
    // The second step's part is written, the message still holds the first step's tokens.
    QByteArray beforeUpdate = replyRows({running});
    const QByteArray messageEnd = "}', " + QByteArray::number(baseMs) + ", ";
    beforeUpdate.replace(s2.tokens() + messageEnd, s1.tokens() + messageEnd);
    ASSERT_NE(beforeUpdate, replyRows({running}));
    const Reply done{"msg_01", "ses_a", baseMs, {s1, s2, s3}};
    struct Moment {
        const char* name;
        std::function<void()> write;
        std::int64_t total;
    };
    const Moment moments[] = {
        {"before the message's update", [&] { writeDatabase(beforeUpdate); }, 22'571},
        {"two steps done", [&] { writeDatabase(replyRows({running})); }, 22'571},
        {"two steps done, message files", [&] { writeReplyFiles(m_tree, QStringLiteral("root"), {running}); },
         22'571},
        {"all three done", [&] { writeDatabase(replyRows({done})); }, 35'881},
        {"all three done, message files", [&] { writeReplyFiles(m_tree, QStringLiteral("root"), {done}); }, 35'881},
    };
    for (const Moment& moment : moments) {
        SCOPED_TRACE(moment.name);
        m_tree.remove("root");
        m_tree.mkdir("root");
        moment.write();
        EXPECT_EQ(totalsOf(scan()), SessionTotals({{"ses_a", moment.total}}));
    }
}

// A message id names its parts' folder: one that would lead out of "storage/part", or a folder
// that is a link, is never followed, and the message counts its own tokens.
TEST_F(OpenCodeTest, StepFilesAreReadOnlyFromTheMessagesOwnPartFolder)
{
    const Step step{40'000, 4'000};
    const QByteArray stepFile = "{\"type\":\"step-finish\",\"tokens\":" + step.tokens() + "}";
    m_tree.write("root/outside/prt_1.json", stepFile);
    m_tree.write("elsewhere/prt_1.json", stepFile);
    m_tree.symlink("root/storage/part/msg_link", m_tree.path("elsewhere"));
    const auto message = [](const char* id) {
        return QByteArray("{\"id\":\"") + id + "\",\"sessionID\":\"ses_a\",\"role\":\"assistant\",\"time\":{"
            "\"created\":1700000000000},\"tokens\":{\"input\":5,\"output\":1}}";
    };
    m_tree.write("root/storage/message/ses_a/m1.json", message("../../outside"));
    m_tree.write("root/storage/message/ses_a/m2.json", message("msg_link"));
    m_tree.write("root/storage/message/ses_a/m3.json", message(".."));
    const auto before = ReadOnlyScan::contents(m_tree.root());
    EXPECT_EQ(usageOf(scan()), QList<SessionUsage>({{"ses_a", 18, 15, 3, 0, 3}}));
    EXPECT_EQ(ReadOnlyScan::contents(m_tree.root()), before);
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

// The tables OpenCode 1.19.5 keeps its conversations in, with the indexes it makes on them.
QByteArray openCodeSchema()
{
    return "CREATE TABLE session (id TEXT PRIMARY KEY, title TEXT NOT NULL, time_created INTEGER NOT NULL, "
           "time_updated INTEGER NOT NULL);"
           "CREATE TABLE message (id TEXT PRIMARY KEY, session_id TEXT NOT NULL, time_created INTEGER NOT NULL, "
           "time_updated INTEGER NOT NULL, data TEXT NOT NULL);"
           "CREATE INDEX message_session_idx ON message (session_id);"
        + partTableSql()
        + "CREATE INDEX part_message_id_id_idx ON part (message_id, id);"
          "CREATE INDEX part_session_idx ON part (session_id);";
}

// A reply's parts as OpenCode inserts them; parts it already holds are left alone.
QByteArray partRows(const Reply& reply)
{
    QByteArray sql;
    for (const auto& [part, data] : reply.parts()) {
        sql += "INSERT OR IGNORE INTO part (id, message_id, session_id, time_created, time_updated, data) VALUES ('"
            + part + "', '" + reply.id + "', '" + reply.session + "', " + QByteArray::number(reply.created) + ", "
            + QByteArray::number(reply.completed()) + ", '" + data + "');";
    }
    return sql;
}

// A reply written whole: its session touched, its message, its parts.
QByteArray replyWritten(const Reply& reply)
{
    return "INSERT OR IGNORE INTO session VALUES ('" + QByteArray(reply.session) + "', 'A session', "
        + QByteArray::number(reply.created) + ", " + QByteArray::number(reply.created) + ");"
        + "UPDATE session SET time_updated = " + QByteArray::number(reply.completed()) + " WHERE id = '" + reply.session
        + "';" + rowSql("message", reply.id, reply.session, reply.created, reply.completed(), reply.data())
        + partRows(reply);
}

// OpenCode keeps writing while it runs: a scan after each of its writes counts what a fresh
// reader counts, whichever sessions the write touched and however it touched them.
TEST_F(OpenCodeTest, EachWriteOfARunningAgentIsCountedAtTheNextScan)
{
    // 1,100; 7,200; 330; 44; 5,500.
    const Step s1{1'000, 100};
    const Step s2{2'000, 200, 0, 5'000};
    const Step s3{300, 30};
    const Step s4{40, 4};
    const Step s5{5'000, 500};
    const qint64 minute = 60'000;
    Reply c1{"msg_c1", "ses_c", baseMs + 2 * minute, {s4}};
    c1.running = true;
    const Reply c1Done{"msg_c1", "ses_c", baseMs + 2 * minute, {s4, s3}};
    const Reply a2{"msg_a2", "ses_a", baseMs + 10 * minute, {s5}};
    const Reply b2{"msg_b2", "ses_b", baseMs + 11 * minute, {s1, s5}};
    const QByteArray later = QByteArray::number(baseMs + 20 * minute);

    m_tree.mkdir("root");
    // The agent keeps its connection, and so the log and its index, open.
    SqliteWriter agent(m_tree.path("root/opencode.db"));
    agent.exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;" + openCodeSchema()
               + replyWritten({"msg_a1", "ses_a", baseMs, {s1, s2}}) + replyWritten({"msg_b1", "ses_b", baseMs + minute, {s3}})
               + replyWritten(c1));
    struct Write {
        const char* name;
        QByteArray sql;
        SessionTotals expected;
    };
    const Write writes[] = {
        {"nothing yet", {}, {{"ses_a", 8'300}, {"ses_b", 330}, {"ses_c", 44}}},
        {"a reply added to one session", replyWritten(a2), {{"ses_a", 13'800}, {"ses_b", 330}, {"ses_c", 44}}},
        // The message holds its last step's tokens until its parts are there.
        {"a reply's message written before its parts",
         rowSql("message", b2.id, b2.session, b2.created, b2.completed(), b2.data()),
         {{"ses_a", 13'800}, {"ses_b", 5'830}, {"ses_c", 44}}},
        {"its parts written after, the message left as it was", partRows(b2),
         {{"ses_a", 13'800}, {"ses_b", 6'930}, {"ses_c", 44}}},
        {"a reply going on with another step",
         partRows(c1Done) + "UPDATE message SET data = '" + c1Done.data() + "', time_updated = " + later
             + " WHERE id = 'msg_c1';",
         {{"ses_a", 13'800}, {"ses_b", 6'930}, {"ses_c", 374}}},
        {"a session reverted to before its last reply",
         "DELETE FROM part WHERE message_id = 'msg_a2'; DELETE FROM message WHERE id = 'msg_a2';"
         "UPDATE session SET time_updated = " + later + " WHERE id = 'ses_a';",
         {{"ses_a", 8'300}, {"ses_b", 6'930}, {"ses_c", 374}}},
        {"a session deleted",
         "DELETE FROM part WHERE session_id = 'ses_b'; DELETE FROM message WHERE session_id = 'ses_b';"
         "DELETE FROM session WHERE id = 'ses_b';",
         {{"ses_a", 8'300}, {"ses_c", 374}}},
        // The fork's copy of the reply counts in the session it came from.
        {"a session forked after its reply",
         replyWritten(c1Done.copy("msg_d1", "ses_d")) + replyWritten({"msg_d2", "ses_d", baseMs + 30 * minute, {s4}}),
         {{"ses_a", 8'300}, {"ses_c", 374}, {"ses_d", 44}}},
        // The new reply's parts take the rowids the reverted reply's had.
        {"a reply reverted and asked again before the next scan",
         "DELETE FROM part WHERE message_id = 'msg_d2'; DELETE FROM message WHERE id = 'msg_d2';"
             + replyWritten({"msg_d3", "ses_d", baseMs + 40 * minute, {s5}}),
         {{"ses_a", 8'300}, {"ses_c", 374}, {"ses_d", 5'500}}},
    };
    for (const Write& write : writes) {
        SCOPED_TRACE(write.name);
        if (!write.sql.isEmpty())
            agent.exec("BEGIN;" + write.sql + "COMMIT;");
        EXPECT_EQ(totalsOf(scan()), write.expected);
        EXPECT_EQ(m_adapter.unreadableSourceCount(), 0);
        EXPECT_EQ(totalsOf(OpenCodeUsageAdapter().sessions(m_tree.path("root"), at(0))), write.expected);
    }
    // A later starting time leaves out the sessions whose newest reply is older (ses_c's was
    // updated since, but completed before); an earlier one takes them back.
    const QDateTime since = at(baseMs + 15 * minute);
    EXPECT_EQ(totalsOf(scan(since)), (SessionTotals{{"ses_d", 5'500}}));
    EXPECT_EQ(totalsOf(OpenCodeUsageAdapter().sessions(m_tree.path("root"), since)), (SessionTotals{{"ses_d", 5'500}}));
    EXPECT_EQ(totalsOf(scan()), (SessionTotals{{"ses_a", 8'300}, {"ses_c", 374}, {"ses_d", 5'500}}));

    // Nothing written since, the agent still connected: the database is not even opened.
    ReadOnlyScan::settle(m_tree.path("root/opencode.db"));
    scan();
    ReadOnlyScan::OpenWatch watch(m_tree.path("root/opencode.db"));
    EXPECT_EQ(totalsOf(scan()), (SessionTotals{{"ses_a", 8'300}, {"ses_c", 374}, {"ses_d", 5'500}}));
    EXPECT_EQ(watch.total(), 0);
}

// A part's rowid is one more than the newest part's when it is written, so the parts of a reply
// written right after another reply was reverted take the reverted reply's rowids. When the two
// replies are in different sessions, the next scan still counts each session as a fresh reader does.
TEST_F(OpenCodeTest, PartsTakingTheRowidsOfAnotherSessionsRevertedPartsAreCounted)
{
    const Step s1{1'000, 100};
    const Step s2{2'000, 200, 0, 5'000};
    const Step s5{5'000, 500};
    const qint64 minute = 60'000;
    struct Case {
        const char* name;
        // The reply whose message is written before its parts; its parts come with the revert.
        Reply laterParts;
        SessionTotals before;
        SessionTotals after;
    };
    const Case cases[] = {
        {"as many parts as the reverted reply had", {"msg_b1", "ses_b", baseMs + minute, {s1, s5}},
         {{"ses_a", 8'300}, {"ses_b", 5'500}}, {{"ses_b", 6'600}}},
        {"more parts than the reverted reply had", {"msg_b1", "ses_b", baseMs + minute, {s1, s2, s5}},
         {{"ses_a", 8'300}, {"ses_b", 5'500}}, {{"ses_b", 13'800}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_tree.remove("root");
        m_tree.mkdir("root");
        OpenCodeUsageAdapter adapter;
        SqliteWriter agent(m_tree.path("root/opencode.db"));
        const Reply reverted{"msg_a1", "ses_a", baseMs + 2 * minute, {s1, s2}};
        const Reply& later = c.laterParts;
        agent.exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;" + openCodeSchema()
                   + rowSql("message", later.id, later.session, later.created, later.completed(), later.data())
                   + replyWritten(reverted));
        EXPECT_EQ(totalsOf(adapter.sessions(m_tree.path("root"), at(0))), c.before);

        agent.exec("BEGIN; DELETE FROM part WHERE message_id = 'msg_a1'; DELETE FROM message WHERE id = 'msg_a1';"
                   + partRows(later) + "COMMIT;");
        EXPECT_EQ(totalsOf(adapter.sessions(m_tree.path("root"), at(0))), c.after);
        EXPECT_EQ(totalsOf(OpenCodeUsageAdapter().sessions(m_tree.path("root"), at(0))), c.after);
    }
}

// In the older layout a message's steps lie in "storage/part/<message id>/". However many message
// files name one folder, each of its files is read once a scan, and then only while it changes.
TEST_F(OpenCodeTest, EachPartFileIsReadOncePerChange)
{
    const Step step{40'000, 4'000};
    const auto message = [](const char* session, qint64 created) {
        return QByteArray("{\"id\":\"msg_1\",\"sessionID\":\"") + session
            + "\",\"role\":\"assistant\",\"time\":{\"created\":" + QByteArray::number(created)
            + "},\"tokens\":{\"input\":5,\"output\":1}}";
    };
    m_tree.write("root/storage/message/ses_a/msg_1.json", message("ses_a", baseMs));
    m_tree.write("root/storage/message/ses_b/msg_1.json", message("ses_b", baseMs + 1000));
    m_tree.write("root/storage/message/ses_c/msg_1.json", message("ses_c", baseMs + 2000));
    m_tree.write("root/storage/part/msg_1/prt_1.json", "{\"type\":\"text\",\"text\":\"" + QByteArray(4096, 't') + "\"}");
    m_tree.write("root/storage/part/msg_1/prt_2.json", "{\"type\":\"step-finish\",\"tokens\":" + step.tokens() + "}");
    m_tree.write("root/storage/part/msg_1/prt_3.json", "{\"type\":\"text\",\"text\":\"step-finish\"}");
    const SessionTotals expected{{"ses_a", 44'000}, {"ses_b", 44'000}, {"ses_c", 44'000}};
    ReadOnlyScan::OpenWatch parts(m_tree.path("root/storage/part/msg_1"));

    EXPECT_EQ(totalsOf(scan()), expected);
    EXPECT_EQ(parts.opens(), (std::map<std::string, int>{{"prt_1.json", 1}, {"prt_2.json", 1}, {"prt_3.json", 1}}));
    EXPECT_EQ(totalsOf(scan()), expected);
    EXPECT_EQ(parts.total(), 3) << "unchanged part files are not read again";

    m_tree.write("root/storage/part/msg_1/prt_3.json", "{\"type\":\"step-finish\",\"tokens\":" + step.tokens() + "}");
    EXPECT_EQ(totalsOf(scan()), (SessionTotals{{"ses_a", 88'000}, {"ses_b", 88'000}, {"ses_c", 88'000}}));
    EXPECT_EQ(parts.opens(), (std::map<std::string, int>{{"prt_1.json", 1}, {"prt_2.json", 1}, {"prt_3.json", 3}}))
        << "the changed file is read again, once (its writing opened it once)";
}

} // namespace

namespace {

using Summary = OpenCodeUsageAdapter::SessionSummary;
using Signature = OpenCodeUsageAdapter::Signature;

Signature signature(std::int64_t rows, QVariant newest, std::int64_t digests = 7)
{
    return {rows, rows * 3, std::move(newest), 11, digests};
}

} // namespace

// Which sessions a read takes again, from the summaries the last read found and the read's time
// alone: a session is taken as it was only while its summary stays and its newest write was
// settled when it was read.
TEST(OpenCodeSessionsToRead, AKeptSessionIsTakenOnlyWhileItsSummaryStandsAndWasSettled)
{
    const qint64 readAt = baseMs + 600'000;
    const qint64 settledWrite = readAt - OpenCodeUsageAdapter::writeSettleMilliseconds - 1;
    const qint64 lateWrite = readAt - OpenCodeUsageAdapter::writeSettleMilliseconds;
    const Summary settled{signature(2, settledWrite), signature(6, settledWrite)};
    struct Case {
        const char* name;
        Summary last;
        Summary now;
        bool read;
    };
    const Case cases[] = {
        {"left as it was", settled, settled, false},
        {"a message written within the settling span of the read",
         {signature(2, lateWrite), settled.parts}, {signature(2, lateWrite), settled.parts}, true},
        {"a part written within the settling span of the read",
         {settled.messages, signature(6, lateWrite)}, {settled.messages, signature(6, lateWrite)}, true},
        {"a message written after the read", {signature(2, qint64(lateWrite + 1)), settled.parts},
         {signature(2, qint64(lateWrite + 1)), settled.parts}, true},
        {"a message's data rewritten, its figures kept", settled, {signature(2, settledWrite, 8), settled.parts}, true},
        {"a part moved to another message", settled, {settled.messages, signature(6, settledWrite, 9)}, true},
        {"a part added", settled, {settled.messages, signature(7, settledWrite)}, true},
        {"an update time that is no number", {signature(2, QStringLiteral("yesterday")), settled.parts},
         {signature(2, QStringLiteral("yesterday")), settled.parts}, true},
        {"an update time written as a real number", {signature(2, double(settledWrite)), settled.parts},
         {signature(2, double(settledWrite)), settled.parts}, false},
        {"no parts, settled messages", {settled.messages, {}}, {settled.messages, {}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QMap<QString, Summary> last{{"ses_a", c.last}, {"ses_b", settled}};
        const QMap<QString, Summary> now{{"ses_a", c.now}, {"ses_b", settled}};
        const QSet<QString> expected = c.read ? QSet<QString>{"ses_a"} : QSet<QString>{};
        EXPECT_EQ(OpenCodeUsageAdapter::sessionsToRead(&last, readAt, now), expected);
    }
    // Without a read before, every session is read; a session the last read did not hold too.
    const QMap<QString, Summary> both{{"ses_a", settled}, {"ses_b", settled}};
    EXPECT_EQ(OpenCodeUsageAdapter::sessionsToRead(nullptr, readAt, both), (QSet<QString>{"ses_a", "ses_b"}));
    const QMap<QString, Summary> one{{"ses_a", settled}};
    EXPECT_EQ(OpenCodeUsageAdapter::sessionsToRead(&one, readAt, both), (QSet<QString>{"ses_b"}));
    EXPECT_TRUE(OpenCodeUsageAdapter::sessionsToRead(&both, readAt, one).isEmpty()) << "a session gone is not read";
}

// Each event of each session: its session, id and total.
using EventTotal = std::tuple<QString, QString, std::int64_t>;
QList<EventTotal> eventsOf(const QList<AdapterUsageSession>& sessions)
{
    QList<EventTotal> events;
    for (const AdapterUsageSession& session : sessions) {
        for (const AdapterUsageEvent& event : session.events)
            events.append({session.id, event.id, event.metrics.totalTokens});
    }
    return events;
}

// After each of these writes a reader that kept its last read counts what a fresh reader counts,
// also where the write leaves the messages of the sessions it touched as they were. The agent
// stays connected, so that each write changes the files and the database is asked what changed.
TEST_F(OpenCodeTest, AKeptSessionIsReadAgainWhenAnyOfItsRowsChanged)
{
    // 330; 44; 770; 5,720; 4,730.
    const Step s1{300, 30};
    const Step s4{40, 4};
    const Step s3{700, 70};
    const Step big{5'200, 520};
    const Step other{4'300, 430};
    const auto stepData = [](const Step& step) {
        return "{\"type\":\"step-finish\",\"reason\":\"stop\",\"snapshot\":\"4b825dc6\",\"cost\":0.002,\"tokens\":"
            + step.tokens() + "}";
    };
    struct Case {
        const char* name;
        // Whether the rows are written at the time they are written, and the change in the same
        // millisecond as the write before it; otherwise at times long past, and the change with
        // times of its own.
        bool now;
        // The change; `@T` in it stands for the update time of the rows written before it.
        QByteArray change;
    };
    const Case cases[] = {
        {"a message rewritten within the millisecond of its previous write", true,
         "UPDATE message SET data = replace(data, '\"input\":700', '\"input\":7000') WHERE id = 'msg_b1';"},
        {"a step part's tokens rewritten in place, its message untouched", false,
         "UPDATE part SET data = '" + stepData(big) + "', time_updated = time_updated + 1 WHERE id = 'msg_a1-prt3';"},
        {"a step part's tokens rewritten in place within the millisecond of its write", true,
         "UPDATE part SET data = '" + stepData(big) + "' WHERE id = 'msg_a1-prt3';"},
        {"a step part moved to another session's message", false,
         "UPDATE part SET session_id = 'ses_b', message_id = 'msg_b1' WHERE id = 'msg_a1-prt3';"},
        {"a step part moved to another message of its session", false,
         "UPDATE part SET message_id = 'msg_a2' WHERE id = 'msg_a1-prt3';"},
        {"the newest part deleted and a new step taking its rowid", false,
         "DELETE FROM part WHERE rowid = (SELECT max(rowid) FROM part);"
         "INSERT INTO part VALUES ('msg_a2-new', 'msg_a2', 'ses_a', @T, @T + 60000, '" + stepData(other) + "');"},
        {"the newest part deleted and a new step of its message taking its rowid in the same millisecond", true,
         "DELETE FROM part WHERE rowid = (SELECT max(rowid) FROM part);"
         "INSERT INTO part VALUES ('msg_a2-new', 'msg_a2', 'ses_a', @T, @T, '" + stepData(other) + "');"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool shown = false;
        // A round whose first scan came later than the write by the settling span shows nothing
        // of a write in the same millisecond (a stalled machine): go again.
        for (int round = 0; round < 20 && !shown; ++round) {
            m_tree.remove("root");
            m_tree.mkdir("root");
            const qint64 written = c.now ? QDateTime::currentMSecsSinceEpoch() : baseMs + 600'000;
            const QByteArray t = QByteArray::number(written);
            // ses_a: msg_a1 of two steps (330 + 44; its message holds the last, 44), msg_a2 of one
            // (44); ses_b: msg_b1, without parts (770).
            Reply a1{"msg_a1", "ses_a", written - 4000, {s1, s4}};
            Reply a2{"msg_a2", "ses_a", written - 2000, {s4}};
            Reply b1{"msg_b1", "ses_b", written - 2000, {s3}};
            b1.withParts = false;
            const auto rows = [&](const Reply& reply) {
                QByteArray sql = rowSql("message", reply.id, reply.session, reply.created, written, reply.data());
                for (const auto& [part, data] : reply.parts()) {
                    sql += "INSERT INTO part VALUES ('" + part + "', '" + reply.id + "', '" + reply.session + "', "
                        + QByteArray::number(reply.created) + ", " + t + ", '" + data + "');";
                }
                return sql;
            };
            SqliteWriter agent(m_tree.path("root/opencode.db"));
            agent.exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;" + openCodeSchema() + rows(a1) + rows(b1)
                       + rows(a2));
            OpenCodeUsageAdapter kept;
            const QList<EventTotal> first = eventsOf(kept.sessions(m_tree.path("root"), at(0)));
            EXPECT_EQ(first, eventsOf(OpenCodeUsageAdapter().sessions(m_tree.path("root"), at(0))));
            shown = !c.now
                || QDateTime::currentMSecsSinceEpoch() - written < OpenCodeUsageAdapter::writeSettleMilliseconds;
            QByteArray change = c.change;
            agent.exec("BEGIN;" + change.replace("@T", t) + "COMMIT;");
            const QList<EventTotal> fresh = eventsOf(OpenCodeUsageAdapter().sessions(m_tree.path("root"), at(0)));
            EXPECT_NE(fresh, first) << "the change moves a figure";
            EXPECT_EQ(eventsOf(kept.sessions(m_tree.path("root"), at(0))), fresh);
            EXPECT_EQ(kept.unreadableSourceCount(), 0);
        }
        EXPECT_TRUE(shown) << "no round scanned within the settling span of its write";
    }
}
