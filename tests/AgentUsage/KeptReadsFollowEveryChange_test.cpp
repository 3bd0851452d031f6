// A reader that keeps what it read gives, after any change an agent makes to its files, exactly
// what a fresh reader gives on the same files: each table below is a list of changes made one
// after the other, each followed at once by a scan of the kept reader and of a fresh one. The
// changes come right after the scan before them, so on a file system that stamps in whole seconds
// (or FAT's two) most of them fall in the step of that scan: every table also runs with stamps
// rounded that way.

#include "AgentUsage/HermesUsageAdapter.h"
#include "AgentUsage/OpenClawUsageAdapter.h"
#include "AgentUsage/OpenCodeUsageAdapter.h"
#include "AgentUsage/PiSessionUsageAdapter.h"
#include "AgentUsage/QwenOfficeUsageAdapter.h"
#include "AgentUsage/WorkBuddyUsageAdapter.h"

#include "SqliteFixture.h"
#include "TimePutBack.h"
#include "support/FixtureTree.h"

#include "Core/Clock.h"

#include <QDateTime>
#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

constexpr qint64 baseSeconds = 1'700'000'000; // 2023-11-14 22:13:20 UTC

QDateTime at(qint64 seconds) { return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc()); }

// What a scan gives, event by event: the session, the event, its day and its figures.
struct Figure {
    QString session;
    QString event;
    QString day;
    std::int64_t total = 0;
    std::int64_t input = 0;
    std::int64_t output = 0;
    std::int64_t cached = 0;
    friend bool operator==(const Figure&, const Figure&) = default;
    friend void PrintTo(const Figure& f, std::ostream* os)
    {
        *os << f.session.toStdString() << "/" << f.event.toStdString() << " on " << f.day.toStdString() << ": "
            << f.total << " (" << f.input << " in, " << f.output << " out, " << f.cached << " cached)";
    }
};

QList<Figure> figuresOf(const QList<AdapterUsageSession>& sessions)
{
    QList<Figure> figures;
    for (const AdapterUsageSession& session : sessions) {
        for (const AdapterUsageEvent& event : session.events) {
            const AgentTokenMetrics& m = event.metrics;
            figures.append({session.id, event.id, event.date.toUTC().date().toString(Qt::ISODate), m.totalTokens,
                            m.inputTokens, m.outputTokens, m.cachedTokens});
        }
    }
    return figures;
}

// How the agent writes its database.
enum class Writer {
    rollbackConnected, // the default rollback journal, the agent connected throughout
    walConnected,      // a write-ahead log, the agent connected throughout (log and index stay)
    walClosing,        // a write-ahead log, the agent closing its connection after each write
};

const char* nameOf(Writer writer)
{
    switch (writer) {
    case Writer::rollbackConnected:
        return "rollback journal";
    case Writer::walConnected:
        return "write-ahead log, writer connected";
    case Writer::walClosing:
        return "write-ahead log, writer closing after each write";
    }
    return "";
}

// The agent's connection to its database.
class Agent {
public:
    Agent(QString path, Writer writer)
        : m_path(std::move(path))
        , m_writer(writer)
    {
    }
    void write(const QByteArray& sql)
    {
        if (!m_connection) {
            m_connection = std::make_unique<SqliteWriter>(m_path);
            m_connection->exec(m_writer == Writer::rollbackConnected ? "PRAGMA journal_mode=DELETE;"
                                                                     : "PRAGMA journal_mode=WAL;");
        }
        m_connection->exec(sql);
        if (m_writer == Writer::walClosing)
            close();
    }
    void close() { m_connection.reset(); }

private:
    QString m_path;
    Writer m_writer;
    std::unique_ptr<SqliteWriter> m_connection;
};

// One change: SQL the agent runs (where "@NOW" stands for the wall clock in milliseconds), or an
// action of its own.
struct Change {
    const char* name;
    QByteArray sql;
    std::function<void(Agent&)> act = {};
};

Change checkpoint() { return {"a checkpoint of the log", "PRAGMA wal_checkpoint(TRUNCATE);"}; }
Change closing() { return {"the writer closing", {}, [](Agent& agent) { agent.close(); }}; }

constexpr std::int64_t stepsOfTime[] = {0, 1'000'000'000, 2'000'000'000};

std::string stepName(std::int64_t step)
{
    return step == 0 ? std::string("times as the kernel gives them")
                     : "times in steps of " + std::to_string(step / 1'000'000'000) + " s";
}

// Runs `changes` on a database built by `setUp`, under every writer and every step of time, and
// compares after each change what the kept reader and a fresh one give.
template <typename MakeAdapter>
void runTable(const QString& databaseRelative, const QString& scanRelative, const QByteArray& setUp,
              const QList<Change>& changes, MakeAdapter makeAdapter)
{
    for (const std::int64_t step : stepsOfTime) {
        for (const Writer writer : {Writer::rollbackConnected, Writer::walConnected, Writer::walClosing}) {
            SCOPED_TRACE(std::string(nameOf(writer)) + ", " + stepName(step));
            const CoarseTimes coarse(step);
            FixtureTree tree;
            const QString path = tree.path(databaseRelative);
            tree.mkdir(QFileInfo(databaseRelative).path());
            Agent agent(path, writer);
            const auto now = [] { return QByteArray::number(QDateTime::currentMSecsSinceEpoch()); };
            agent.write(QByteArray(setUp).replace("@NOW", now()));
            auto kept = makeAdapter();
            const auto scan = [&](AgentUsageAdapter& adapter) {
                return figuresOf(adapter.sessions(tree.path(scanRelative), at(0)));
            };
            EXPECT_EQ(scan(*kept), scan(*makeAdapter()));
            for (const Change& change : changes) {
                SCOPED_TRACE(change.name);
                if (change.act)
                    change.act(agent);
                else
                    agent.write(QByteArray(change.sql).replace("@NOW", now()));
                const QList<Figure> fresh = scan(*makeAdapter());
                EXPECT_EQ(scan(*kept), fresh);
                EXPECT_EQ(scan(*kept), fresh) << "a rescan with nothing changed";
                EXPECT_EQ(kept->unreadableSourceCount(), 0);
            }
        }
    }
}

// OpenCode's tables as it keeps them, with the indexes it makes.
const QByteArray openCodeTables
    = "CREATE TABLE message (id TEXT PRIMARY KEY, session_id TEXT NOT NULL, time_created INTEGER NOT NULL, "
      "time_updated INTEGER NOT NULL, data TEXT NOT NULL);"
      "CREATE INDEX message_session_idx ON message (session_id);"
      "CREATE TABLE part (id TEXT PRIMARY KEY, message_id TEXT NOT NULL, session_id TEXT NOT NULL, "
      "time_created INTEGER NOT NULL, time_updated INTEGER NOT NULL, data TEXT NOT NULL);"
      "CREATE INDEX part_message_id_id_idx ON part (message_id, id);"
      "CREATE INDEX part_session_idx ON part (session_id);";

QByteArray tokens(int input, int output)
{
    return "{\"input\":" + QByteArray::number(input) + ",\"output\":" + QByteArray::number(output)
        + ",\"reasoning\":0,\"cache\":{\"read\":0,\"write\":0}}";
}

// An assistant message, completed `day` days after the base, written at "@NOW".
QByteArray message(const char* id, const char* session, int day, int input, int output)
{
    const QByteArray time = QByteArray::number((baseSeconds + day * 86'400) * 1000);
    return "INSERT INTO message VALUES ('" + QByteArray(id) + "', '" + session + "', " + time + ", @NOW, "
        + "'{\"role\":\"assistant\",\"time\":{\"created\":" + time + ",\"completed\":" + time + "},\"tokens\":"
        + tokens(input, output) + "}');";
}

// A step's part of a message, with the step's tokens, written at "@NOW".
QByteArray step(const char* id, const char* messageId, const char* session, int input, int output)
{
    return "INSERT INTO part VALUES ('" + QByteArray(id) + "', '" + messageId + "', '" + session + "', 0, @NOW, "
        + "'{\"type\":\"step-finish\",\"reason\":\"stop\",\"tokens\":" + tokens(input, output) + "}');";
}

QByteArray retokened(int from, int to) { return "replace(data, '\"input\":" + QByteArray::number(from) + "', '\"input\":" + QByteArray::number(to) + "')"; }

} // namespace

TEST(KeptReadsFollowEveryChange, OpenCodeDatabase)
{
    // ses_a: msg_a1 of two steps (its message holds the last), msg_a2 without parts; ses_b: msg_b1
    // of one step.
    const QByteArray setUp = openCodeTables + message("msg_a1", "ses_a", 0, 200, 20)
        + step("prt_a1_1", "msg_a1", "ses_a", 100, 10) + step("prt_a1_2", "msg_a1", "ses_a", 200, 20)
        + message("msg_a2", "ses_a", 1, 50, 5) + message("msg_b1", "ses_b", 1, 300, 30)
        + step("prt_b1_1", "msg_b1", "ses_b", 300, 30);
    const QList<Change> changes = {
        {"a message inserted", message("msg_b2", "ses_b", 2, 70, 7)},
        {"a part inserted", step("prt_b2_1", "msg_b2", "ses_b", 400, 40)},
        {"a message updated", "UPDATE message SET data = " + retokened(50, 55) + ", time_updated = @NOW WHERE id = 'msg_a2';"},
        {"a message rewritten at its size, keeping its update time",
         "UPDATE message SET data = " + retokened(55, 56) + " WHERE id = 'msg_a2';"},
        {"a part updated", "UPDATE part SET data = " + retokened(100, 150) + ", time_updated = @NOW WHERE id = 'prt_a1_1';"},
        {"a part rewritten at its size in the millisecond of its last write",
         "UPDATE part SET data = " + retokened(150, 160) + " WHERE id = 'prt_a1_1';"},
        {"a part moved to another session's message",
         "UPDATE part SET session_id = 'ses_b', message_id = 'msg_b1' WHERE id = 'prt_a1_1';"},
        {"a part moved to another message of its session", "UPDATE part SET message_id = 'msg_b2' WHERE id = 'prt_a1_1';"},
        {"a message and its parts moved to another session",
         "BEGIN; UPDATE message SET session_id = 'ses_c' WHERE id = 'msg_b2';"
         "UPDATE part SET session_id = 'ses_c' WHERE message_id = 'msg_b2'; COMMIT;"},
        checkpoint(),
        {"a message deleted", "DELETE FROM message WHERE id = 'msg_a2';"},
        {"the newest part deleted", "DELETE FROM part WHERE rowid = (SELECT max(rowid) FROM part);"},
        {"a new step taking the deleted part's rowid", step("prt_b1_2", "msg_b1", "ses_b", 900, 90)},
        {"the newest part deleted and a step of its message taking its rowid, in one millisecond",
         "BEGIN; DELETE FROM part WHERE rowid = (SELECT max(rowid) FROM part);"
         "INSERT INTO part SELECT 'prt_b1_3', 'msg_b1', 'ses_b', 0, max(time_updated), "
         "'{\"type\":\"step-finish\",\"tokens\":" + tokens(800, 80) + "}' FROM part; COMMIT;"},
        closing(),
        {"the writer back with a write", message("msg_c1", "ses_c", 3, 10, 1)},
        {"a session deleted", "BEGIN; DELETE FROM part WHERE session_id = 'ses_a'; DELETE FROM message WHERE "
                              "session_id = 'ses_a'; COMMIT;"},
    };
    runTable("root/opencode.db", "root", setUp, changes, [] { return std::make_unique<OpenCodeUsageAdapter>(); });
}

TEST(KeptReadsFollowEveryChange, OpenCodeDatabaseWithoutPartTimes)
{
    // A part table without "time_updated": nothing tells when a step's part was last written.
    const QByteArray tables
        = "CREATE TABLE message (id TEXT PRIMARY KEY, session_id TEXT NOT NULL, time_created INTEGER NOT NULL, "
          "time_updated INTEGER NOT NULL, data TEXT NOT NULL);"
          "CREATE INDEX message_session_idx ON message (session_id);"
          "CREATE TABLE part (id TEXT PRIMARY KEY, message_id TEXT NOT NULL, session_id TEXT NOT NULL, "
          "time_created INTEGER NOT NULL, data TEXT NOT NULL);"
          "CREATE INDEX part_message_id_id_idx ON part (message_id, id);"
          "CREATE INDEX part_session_idx ON part (session_id);";
    const auto untimedStep = [](const char* id, const char* messageId, const char* session, int input, int output) {
        return "INSERT INTO part VALUES ('" + QByteArray(id) + "', '" + messageId + "', '" + session + "', 0, "
            + "'{\"type\":\"step-finish\",\"reason\":\"stop\",\"tokens\":" + tokens(input, output) + "}');";
    };
    // The messages were written long before: their sessions have settled.
    const QByteArray written = QByteArray::number(baseSeconds * 1000);
    const QByteArray setUp = tables + message("msg_a1", "ses_a", 0, 200, 20).replace("@NOW", written)
        + untimedStep("prt_a1_1", "msg_a1", "ses_a", 100, 10) + untimedStep("prt_a1_2", "msg_a1", "ses_a", 200, 20)
        + message("msg_b1", "ses_b", 1, 300, 30).replace("@NOW", written)
        + untimedStep("prt_b1_1", "msg_b1", "ses_b", 300, 30);
    const QList<Change> changes = {
        {"a step part rewritten in place", "UPDATE part SET data = " + retokened(100, 510) + " WHERE id = 'prt_a1_1';"},
        {"the same part rewritten in place again", "UPDATE part SET data = " + retokened(510, 520) + " WHERE id = 'prt_a1_1';"},
        {"another session's step part rewritten in place",
         "UPDATE part SET data = " + retokened(300, 530) + " WHERE id = 'prt_b1_1';"},
        {"a step part inserted", untimedStep("prt_b1_2", "msg_b1", "ses_b", 400, 40)},
        checkpoint(),
        {"a step part deleted", "DELETE FROM part WHERE id = 'prt_a1_2';"},
        closing(),
        {"the writer back with a part rewritten", "UPDATE part SET data = " + retokened(520, 540) + " WHERE id = 'prt_a1_1';"},
    };
    runTable("root/opencode.db", "root", setUp, changes, [] { return std::make_unique<OpenCodeUsageAdapter>(); });
}

TEST(KeptReadsFollowEveryChange, HermesDatabase)
{
    const auto session = [](const char* id, int day, int input) {
        const QByteArray started = QByteArray::number(baseSeconds + day * 86'400);
        return "INSERT INTO sessions VALUES ('" + QByteArray(id) + "', " + started + ", NULL, " + started + ", "
            + QByteArray::number(input) + ", 20, 30, 5);";
    };
    const QByteArray setUp = "CREATE TABLE sessions (id TEXT PRIMARY KEY, started_at REAL, ended_at REAL, "
                             "last_activity_at REAL, input_tokens INTEGER, output_tokens INTEGER, "
                             "cache_read_tokens INTEGER, cache_write_tokens INTEGER);"
        + session("h1", 0, 100) + session("h2", 1, 200);
    const QList<Change> changes = {
        {"a row inserted", session("h3", 2, 300)},
        {"a row updated", "UPDATE sessions SET input_tokens = 150, last_activity_at = last_activity_at + 60 WHERE id = 'h1';"},
        {"a row rewritten at its size, keeping its activity time", "UPDATE sessions SET input_tokens = 151 WHERE id = 'h1';"},
        {"a row moved to another session", "UPDATE sessions SET id = 'h9' WHERE id = 'h2';"},
        checkpoint(),
        {"a row deleted", "DELETE FROM sessions WHERE id = 'h1';"},
        {"the newest row deleted", "DELETE FROM sessions WHERE rowid = (SELECT max(rowid) FROM sessions);"},
        {"a row taking its rowid", session("h4", 3, 400)},
        closing(),
        {"the writer back with a write", "UPDATE sessions SET output_tokens = 21 WHERE id = 'h4';"},
    };
    runTable("root/state.db", "root", setUp, changes, [] { return std::make_unique<HermesUsageAdapter>(); });
}

TEST(KeptReadsFollowEveryChange, OpenClawStore)
{
    const auto event = [](const char* session, int seq, int day, int input) {
        const QByteArray seconds = QByteArray::number(baseSeconds + day * 86'400 + seq);
        return "INSERT INTO transcript_events (session_id, seq, created_at, event_json) VALUES ('" + QByteArray(session)
            + "', " + QByteArray::number(seq) + ", 0, '{\"type\":\"message\",\"id\":\"e" + QByteArray(session)
            + QByteArray::number(seq) + "\",\"timestamp\":" + seconds
            + ",\"message\":{\"role\":\"assistant\",\"usage\":{\"input\":" + QByteArray::number(input)
            + ",\"output\":1}}}');";
    };
    const QByteArray setUp = "CREATE TABLE transcript_events (session_id TEXT, seq INTEGER, created_at, event_json TEXT,"
                             " event_zstd BLOB, event_utf8_bytes INTEGER);"
        + event("s1", 1, 0, 100) + event("s1", 2, 1, 200) + event("s2", 1, 1, 300);
    const QList<Change> changes = {
        {"a row inserted", event("s2", 2, 2, 400)},
        {"a row rewritten at its size", "UPDATE transcript_events SET event_json = replace(event_json, '\"input\":100', "
                                        "'\"input\":101') WHERE session_id = 's1' AND seq = 1;"},
        {"a row moved to another session", "UPDATE transcript_events SET session_id = 's3' WHERE session_id = 's1' AND seq = 2;"},
        checkpoint(),
        {"a row deleted", "DELETE FROM transcript_events WHERE session_id = 's2' AND seq = 1;"},
        {"the newest row deleted", "DELETE FROM transcript_events WHERE rowid = (SELECT max(rowid) FROM transcript_events);"},
        {"a row taking its rowid", event("s2", 3, 3, 500)},
        closing(),
        {"the writer back with a write", event("s4", 1, 4, 600)},
    };
    runTable("root/main/sessions/sessions.db", "root", setUp, changes, [] {
        // Transcripts are settled a day after their records; the stores know no such wait.
        static ManualClock clock;
        clock.setNow(at(baseSeconds + 30 * 86'400));
        return std::make_unique<OpenClawUsageAdapter>(clock);
    });
}

namespace {

// A file change of a file layout, made right after the scan before it.
struct FileChange {
    const char* name;
    std::function<void(FixtureTree&)> act;
};

// Rewrites a file at its size, `from` replaced by `to`, right away: on a file system that stamps
// coarsely, in the step of the scan before.
// The contents of a file with `from`, which must be there, replaced by `to` of its size.
void replacedContents(FixtureTree& tree, const QString& relative, const QByteArray& from, const QByteArray& to,
                      QByteArray& contents)
{
    QFile file(tree.path(relative));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    contents = file.readAll();
    ASSERT_TRUE(contents.contains(from));
    ASSERT_EQ(from.size(), to.size());
    contents.replace(from, to);
}

void rewriteNow(FixtureTree& tree, const QString& relative, const QByteArray& from, const QByteArray& to)
{
    QByteArray contents;
    ASSERT_NO_FATAL_FAILURE(replacedContents(tree, relative, from, to, contents));
    QFile file(tree.path(relative));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_EQ(file.write(contents), contents.size());
}

// Rewrites a file at its size, `from` replaced by `to`, and gives it a new modification time.
void rewriteAtSize(FixtureTree& tree, const QString& relative, const QByteArray& from, const QByteArray& to)
{
    QByteArray contents;
    ASSERT_NO_FATAL_FAILURE(replacedContents(tree, relative, from, to, contents));
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(tree.path(relative)).constData(), &before), 0);
    tree.write(relative, contents);
    tree.touch(relative, QDateTime::fromSecsSinceEpoch(before.st_mtim.tv_sec + 7, QTimeZone::utc()));
}

// Puts a file of the same size and modification time, `from` replaced by `to`, in place of a file
// by a rename: what a tool that saves through a copy leaves within one step of coarse stamps.
void replaceByRename(FixtureTree& tree, const QString& relative, const QByteArray& from, const QByteArray& to)
{
    QByteArray contents;
    ASSERT_NO_FATAL_FAILURE(replacedContents(tree, relative, from, to, contents));
    const QString copy = relative + QStringLiteral(".saving");
    tree.write(copy, contents);
    struct stat before {};
    ASSERT_EQ(::stat(QFile::encodeName(tree.path(relative)).constData(), &before), 0);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(tree.path(copy)).constData(), times, 0), 0);
    ASSERT_EQ(std::rename(QFile::encodeName(tree.path(copy)).constData(), QFile::encodeName(tree.path(relative)).constData()), 0);
}

template <typename MakeAdapter>
void runFileTable(const std::function<void(FixtureTree&)>& setUp, const QString& scanRelative,
                  const QList<FileChange>& changes, MakeAdapter makeAdapter)
{
    for (const std::int64_t step : stepsOfTime) {
        SCOPED_TRACE(stepName(step));
        const CoarseTimes coarse(step);
        FixtureTree tree;
        setUp(tree);
        auto kept = makeAdapter();
        const auto scan = [&](AgentUsageAdapter& adapter) {
            return figuresOf(adapter.sessions(tree.path(scanRelative), at(0)));
        };
        EXPECT_EQ(scan(*kept), scan(*makeAdapter()));
        for (const FileChange& change : changes) {
            SCOPED_TRACE(change.name);
            change.act(tree);
            const QList<Figure> fresh = scan(*makeAdapter());
            EXPECT_EQ(scan(*kept), fresh);
            EXPECT_EQ(scan(*kept), fresh) << "a rescan with nothing changed";
        }
    }
}

} // namespace

TEST(KeptReadsFollowEveryChange, OpenCodeMessageFiles)
{
    const auto messageFile = [](const char* id, const char* session, int day, int input) {
        const QByteArray time = QByteArray::number((baseSeconds + day * 86'400) * 1000);
        return "{\"id\":\"" + QByteArray(id) + "\",\"sessionID\":\"" + session
            + "\",\"role\":\"assistant\",\"time\":{\"created\":" + time + ",\"completed\":" + time
            + "},\"tokens\":" + tokens(input, 10) + "}";
    };
    const auto partFile = [](const char* id, const char* messageId, int input) {
        return "{\"id\":\"" + QByteArray(id) + "\",\"messageID\":\"" + messageId
            + "\",\"type\":\"step-finish\",\"tokens\":" + tokens(input, 10) + "}";
    };
    const auto setUp = [&](FixtureTree& tree) {
        tree.write("root/storage/message/ses_a/msg_a1.json", messageFile("msg_a1", "ses_a", 0, 200));
        tree.write("root/storage/part/msg_a1/prt_1.json", partFile("prt_1", "msg_a1", 100));
        tree.write("root/storage/part/msg_a1/prt_2.json", partFile("prt_2", "msg_a1", 200));
        tree.write("root/storage/message/ses_b/msg_b1.json", messageFile("msg_b1", "ses_b", 1, 300));
    };
    const QList<FileChange> changes = {
        {"a message file added", [&](FixtureTree& t) { t.write("root/storage/message/ses_b/msg_b2.json", messageFile("msg_b2", "ses_b", 2, 400)); }},
        {"a part file added", [&](FixtureTree& t) { t.write("root/storage/part/msg_b1/prt_3.json", partFile("prt_3", "msg_b1", 500)); }},
        {"a message file rewritten at its size", [](FixtureTree& t) { rewriteAtSize(t, "root/storage/message/ses_b/msg_b2.json", "\"input\":400", "\"input\":401"); }},
        {"a part file rewritten at its size", [](FixtureTree& t) { rewriteAtSize(t, "root/storage/part/msg_a1/prt_1.json", "\"input\":100", "\"input\":101"); }},
        {"a message file rewritten at its size right after the scan", [](FixtureTree& t) { rewriteNow(t, "root/storage/message/ses_b/msg_b2.json", "\"input\":401", "\"input\":402"); }},
        {"a part file rewritten at its size right after the scan", [](FixtureTree& t) { rewriteNow(t, "root/storage/part/msg_a1/prt_1.json", "\"input\":101", "\"input\":102"); }},
        {"a message file replaced by a copy of its size and time", [](FixtureTree& t) { replaceByRename(t, "root/storage/message/ses_b/msg_b2.json", "\"input\":402", "\"input\":403"); }},
        {"a part file replaced by a copy of its size and time", [](FixtureTree& t) { replaceByRename(t, "root/storage/part/msg_a1/prt_1.json", "\"input\":102", "\"input\":103"); }},
        {"a message file rewritten at its size, its time put back", [](FixtureTree& t) { rewriteWithTimePutBack(t.path("root/storage/message/ses_b/msg_b2.json"), "\"input\":403", "\"input\":404", TimePutBack::inPlace); }},
        {"a part file rewritten at its size, its time put back", [](FixtureTree& t) { rewriteWithTimePutBack(t.path("root/storage/part/msg_a1/prt_1.json"), "\"input\":103", "\"input\":104", TimePutBack::inPlace); }},
        {"a message file written anew at its size and time", [](FixtureTree& t) { rewriteWithTimePutBack(t.path("root/storage/message/ses_b/msg_b2.json"), "\"input\":404", "\"input\":405", TimePutBack::asNewFile); }},
        {"a part file written anew at its size and time", [](FixtureTree& t) { rewriteWithTimePutBack(t.path("root/storage/part/msg_a1/prt_1.json"), "\"input\":104", "\"input\":105", TimePutBack::asNewFile); }},
        {"a message file cut in half", [&](FixtureTree& t) { t.write("root/storage/message/ses_b/msg_b2.json", messageFile("msg_b2", "ses_b", 2, 405).left(40)); }},
        {"a message file truncated", [](FixtureTree& t) { t.write("root/storage/message/ses_b/msg_b2.json", QByteArray()); }},
        {"a part file deleted", [](FixtureTree& t) { t.remove("root/storage/part/msg_a1/prt_2.json"); }},
        {"a message file renamed into another session's folder",
         [](FixtureTree& t) {
             t.mkdir("root/storage/message/ses_c");
             ASSERT_TRUE(QFile::rename(t.path("root/storage/message/ses_b/msg_b1.json"), t.path("root/storage/message/ses_c/msg_b1.json")));
         }},
        {"a message file deleted", [](FixtureTree& t) { t.remove("root/storage/message/ses_a/msg_a1.json"); }},
    };
    runFileTable(setUp, "root", changes, [] { return std::make_unique<OpenCodeUsageAdapter>(); });
}

TEST(KeptReadsFollowEveryChange, OpenClawTranscripts)
{
    const auto record = [](const char* id, int day, int input) {
        return "{\"type\":\"message\",\"id\":\"" + QByteArray(id) + "\",\"timestamp\":"
            + QByteArray::number(baseSeconds + day * 86'400) + ",\"message\":{\"role\":\"assistant\",\"usage\":{\"input\":"
            + QByteArray::number(input) + ",\"output\":1}}}\n";
    };
    const auto setUp = [&](FixtureTree& tree) {
        tree.write("root/main/sessions/t1.jsonl", record("e1", 0, 100) + record("e2", 1, 200));
        tree.write("root/main/sessions/t2.jsonl", record("e3", 1, 300));
    };
    const QList<FileChange> changes = {
        {"a record appended", [&](FixtureTree& t) { t.append("root/main/sessions/t1.jsonl", record("e4", 2, 400)); }},
        {"a record rewritten at the file's size", [](FixtureTree& t) { rewriteAtSize(t, "root/main/sessions/t1.jsonl", "\"input\":100", "\"input\":101"); }},
        {"a record rewritten at the file's size right after the scan", [](FixtureTree& t) { rewriteNow(t, "root/main/sessions/t1.jsonl", "\"input\":101", "\"input\":102"); }},
        {"a record rewritten at the file's size, its time put back", [](FixtureTree& t) { rewriteWithTimePutBack(t.path("root/main/sessions/t1.jsonl"), "\"input\":102", "\"input\":103", TimePutBack::inPlace); }},
        {"the file written anew at its size and time", [](FixtureTree& t) { rewriteWithTimePutBack(t.path("root/main/sessions/t1.jsonl"), "\"input\":103", "\"input\":104", TimePutBack::asNewFile); }},
        {"the file truncated to its first record", [&](FixtureTree& t) { t.write("root/main/sessions/t1.jsonl", record("e1", 0, 104)); }},
        {"a file renamed", [](FixtureTree& t) { ASSERT_TRUE(QFile::rename(t.path("root/main/sessions/t2.jsonl"), t.path("root/main/sessions/t3.jsonl"))); }},
        {"a file renamed over another",
         [](FixtureTree& t) {
             ASSERT_EQ(::rename(QFile::encodeName(t.path("root/main/sessions/t3.jsonl")).constData(),
                                QFile::encodeName(t.path("root/main/sessions/t1.jsonl")).constData()),
                       0);
         }},
        {"a file deleted", [](FixtureTree& t) { t.remove("root/main/sessions/t1.jsonl"); }},
    };
    runFileTable(setUp, "root", changes, [] {
        static ManualClock clock;
        clock.setNow(at(baseSeconds + 30 * 86'400));
        return std::make_unique<OpenClawUsageAdapter>(clock);
    });
}

namespace {

// The changes to a line-per-record session file that keep its path, size and modification time:
// a record rewritten in place and the time put back, and the file written anew the same way.
// `counter` is a record's counter but for its last digit, 1 when the table begins.
QList<FileChange> timePutBack(const QString& file, const QByteArray& counter)
{
    const auto with = [counter](char digit) { return counter + digit; };
    return {
        {"a record rewritten at the file's size, its time put back",
         [file, with](FixtureTree& t) { rewriteWithTimePutBack(t.path(file), with('1'), with('2'), TimePutBack::inPlace); }},
        {"the file written anew at its size and time, taking the freed inode",
         [file, with](FixtureTree& t) { rewriteWithTimePutBack(t.path(file), with('2'), with('3'), TimePutBack::asNewFile); }},
    };
}

} // namespace

TEST(KeptReadsFollowEveryChange, PiSessionFiles)
{
    const auto record = [](const char* id, int day, int input) {
        return "{\"type\":\"message\",\"id\":\"" + QByteArray(id) + "\",\"timestamp\":"
            + QByteArray::number(baseSeconds + day * 86'400) + ",\"message\":{\"role\":\"assistant\",\"usage\":{\"input\":"
            + QByteArray::number(input) + ",\"output\":5}}}\n";
    };
    const auto setUp = [&](FixtureTree& tree) {
        tree.write("sessions/--home-u-proj--/2023-11-14_a.jsonl", record("m1", 0, 101) + record("m2", 1, 200));
        tree.write("sessions/--home-u-other--/2023-11-15_b.jsonl", record("m3", 1, 300));
    };
    runFileTable(setUp, "sessions", timePutBack("sessions/--home-u-proj--/2023-11-14_a.jsonl", "\"input\":10"),
                 [] { return std::make_unique<PiSessionUsageAdapter>(); });
}

TEST(KeptReadsFollowEveryChange, QwenOfficeSegmentFiles)
{
    const auto record = [](const char* turn, int day, int input) {
        return "{\"type\":\"model.response.completed\",\"turn_id\":\"" + QByteArray(turn) + "\",\"ts\":"
            + QByteArray::number(baseSeconds + day * 86'400) + ",\"data\":{\"input_tokens\":" + QByteArray::number(input)
            + ",\"output_tokens\":5}}\n";
    };
    const auto setUp = [&](FixtureTree& tree) {
        tree.write("sessions/sA/segments/p1.jsonl", record("t1", 0, 101) + record("t2", 1, 200));
        tree.write("sessions/sB/segments/p1.jsonl", record("t1", 1, 300));
    };
    runFileTable(setUp, "sessions", timePutBack("sessions/sA/segments/p1.jsonl", "\"input_tokens\":10"),
                 [] { return std::make_unique<QwenOfficeUsageAdapter>(); });
}

TEST(KeptReadsFollowEveryChange, WorkBuddyTranscripts)
{
    const auto record = [](const char* id, int day, int input) {
        return "{\"type\":\"message\",\"role\":\"assistant\",\"id\":\"" + QByteArray(id) + "\",\"timestamp\":"
            + QByteArray::number(baseSeconds + day * 86'400) + ",\"message\":{\"usage\":{\"input_tokens\":"
            + QByteArray::number(input) + ",\"output_tokens\":5}}}\n";
    };
    const auto setUp = [&](FixtureTree& tree) {
        tree.write("projects/p1/conv-a.jsonl", record("m1", 0, 101) + record("m2", 1, 200));
        tree.write("projects/p2/conv-b.jsonl", record("m3", 1, 300));
    };
    runFileTable(setUp, "projects", timePutBack("projects/p1/conv-a.jsonl", "\"input_tokens\":10"),
                 [] { return std::make_unique<WorkBuddyUsageAdapter>(); });
}
