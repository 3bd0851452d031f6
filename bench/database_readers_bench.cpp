// Scans of synthetic OpenCode, Hermes and OpenClaw trees: rows per second for the database
// readers, bytes per second for OpenClaw's plain and zstd transcripts and its cold archives.

#include "AgentUsage/HermesUsageAdapter.h"
#include "AgentUsage/OpenClawUsageAdapter.h"
#include "AgentUsage/OpenCodeUsageAdapter.h"
#include "AgentUsage/Sha256.h"

#include "SettledDatabase.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <zstd.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include <sys/resource.h>

namespace {

constexpr qint64 base = 1'700'000'000;

void exec(sqlite3* db, const QByteArray& sql)
{
    if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s in: %.200s\n", sqlite3_errmsg(db), sql.constData());
        std::abort();
    }
}

sqlite3* openWriter(const QString& path)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        != SQLITE_OK)
        std::abort();
    return db;
}

void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        std::abort();
}

QByteArray compress(const QByteArray& content)
{
    QByteArray out(qsizetype(ZSTD_compressBound(size_t(content.size()))), Qt::Uninitialized);
    const size_t size = ZSTD_compress(out.data(), size_t(out.size()), content.constData(), size_t(content.size()), 3);
    out.resize(qsizetype(size));
    return out;
}

QByteArray openClawRecord(qint64 n)
{
    return "{\"type\":\"message\",\"id\":\"evt-" + QByteArray::number(n) + "\",\"timestamp\":" + QByteArray::number(base + n)
        + ",\"message\":{\"role\":\"assistant\",\"content\":[{\"type\":\"text\",\"text\":\"" + QByteArray(300, 'x')
        + "\"}],\"usage\":{\"input\":" + QByteArray::number(n % 997) + ",\"output\":42,\"cacheRead\":7,\"cacheWrite\":1}}}";
}

QDateTime since() { return QDateTime::fromSecsSinceEpoch(base - 86400, QTimeZone::utc()); }

// Minor page faults of this process so far: on a virtual machine where each costs a trap to the
// host, fresh memory that a scan touches is a large share of its time.
long minorFaults()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Runs `scan` once per iteration and reports the page faults per scan.
template <typename Scan>
void scans(benchmark::State& state, Scan scan)
{
    const long faults = minorFaults();
    for (auto _ : state)
        scan();
    state.counters["faults_per_scan"] = double(minorFaults() - faults) / double(state.iterations());
}

// One row of OpenCode's "message" table: an assistant message with tokens, `members` written
// after its role.
QByteArray openCodeRow(const QByteArray& id, const QByteArray& session, qint64 seconds, int input,
                       const QByteArray& members = {})
{
    const QByteArray ms = QByteArray::number(seconds * 1000);
    return "INSERT INTO message VALUES ('" + id + "', '" + session + "', '{\"role\":\"assistant\"," + members
        + "\"tokens\":{\"input\":" + QByteArray::number(input) + ",\"output\":3,\"reasoning\":1,\"cache\":{\"read\":9,"
          "\"write\":2}},\"time\":{\"created\":" + ms + ",\"completed\":" + ms + "}}', " + ms + ", " + ms + ");";
}

// Scans of an "opencode.db" whose message rows `fill` writes; it returns how many it wrote.
template <typename Fill>
void scanOpenCode(benchmark::State& state, Fill fill)
{
    QTemporaryDir dir;
    sqlite3* db = openWriter(dir.filePath("opencode.db"));
    exec(db, "CREATE TABLE message (id TEXT, session_id TEXT, data TEXT, time_created INTEGER, time_updated INTEGER);"
             "BEGIN;");
    const int rows = fill(db);
    exec(db, "COMMIT;");
    sqlite3_close(db);
    OpenCodeUsageAdapter adapter;
    scans(state, [&] { benchmark::DoNotOptimize(adapter.sessions(dir.path(), since())); });
    state.SetItemsProcessed(state.iterations() * rows);
}

void OpenCodeDatabase(benchmark::State& state)
{
    scanOpenCode(state, [&state](sqlite3* db) {
        const int rows = int(state.range(0));
        for (int i = 0; i < rows; ++i)
            exec(db, openCodeRow("m" + QByteArray::number(i), "s" + QByteArray::number(i % 200), base + i, 12));
        return rows;
    });
}
BENCHMARK(OpenCodeDatabase)->Arg(20000)->Unit(benchmark::kMillisecond);

// Every session forked once: the fork holds a copy of each of its parent's messages under a new id
// (times, model, provider and tokens as they were), then ten messages of its own.
void OpenCodeDatabaseForks(benchmark::State& state)
{
    scanOpenCode(state, [](sqlite3* db) {
        const QByteArray model = "\"modelID\":\"model-large\",\"providerID\":\"provider-one\",";
        int rows = 0;
        for (int s = 0; s < 100; ++s) {
            const QByteArray parent = "p" + QByteArray::number(s);
            const QByteArray fork = "f" + QByteArray::number(s);
            const qint64 start = base + s * 1000;
            for (int m = 0; m < 100; ++m) {
                exec(db, openCodeRow(parent + "-m" + QByteArray::number(m), parent, start + m, 12 + m, model));
                exec(db, openCodeRow(fork + "-c" + QByteArray::number(m), fork, start + m, 12 + m, model));
                rows += 2;
            }
            for (int m = 0; m < 10; ++m, ++rows)
                exec(db, openCodeRow(fork + "-m" + QByteArray::number(m), fork, start + 100 + m, 40 + m, model));
        }
        return rows;
    });
}
BENCHMARK(OpenCodeDatabaseForks)->Unit(benchmark::kMillisecond);

// Inserts rows through one prepared statement with every value bound as text or integer.
class Inserter {
public:
    Inserter(sqlite3* db, const char* sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr) != SQLITE_OK)
            std::abort();
    }
    ~Inserter() { sqlite3_finalize(m_statement); }
    Inserter(const Inserter&) = delete;
    Inserter& operator=(const Inserter&) = delete;

    template <typename... Values>
    void row(const Values&... values)
    {
        int column = 0;
        (bind(++column, values), ...);
        if (sqlite3_step(m_statement) != SQLITE_DONE) {
            std::fprintf(stderr, "%s\n", sqlite3_errmsg(sqlite3_db_handle(m_statement)));
            std::abort();
        }
        sqlite3_reset(m_statement);
    }

private:
    void bind(int column, const QByteArray& text)
    {
        sqlite3_bind_text(m_statement, column, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    }
    void bind(int column, qint64 number) { sqlite3_bind_int64(m_statement, column, number); }
    sqlite3_stmt* m_statement = nullptr;
};

// A history as OpenCode keeps it, parts and all: 200 sessions, each of 20 user messages with one
// text part, and after each user message five assistant messages. Every model step writes a
// "step-start" part, the reply's text, a tool call with its output (100 B to 4 KiB; none on a
// turn's last step) and a "step-finish" part with the step's tokens; one assistant message in five
// holds three steps (the message's own tokens are then its last step's), the others one. About
// 20,000 assistant messages, 100,000 parts and 50 MB of part data. Arg: whether the part table has
// an index on message_id. The counter "exact" is 1 when a scan's total is the steps' sum.
void OpenCodeDatabaseSteps(benchmark::State& state)
{
    QTemporaryDir dir;
    sqlite3* db = openWriter(dir.filePath("opencode.db"));
    exec(db, "CREATE TABLE session (id TEXT PRIMARY KEY, title TEXT, time_created INTEGER, time_updated INTEGER);"
             "CREATE TABLE message (id TEXT PRIMARY KEY, session_id TEXT NOT NULL, time_created INTEGER NOT NULL,"
             " time_updated INTEGER NOT NULL, data TEXT NOT NULL);"
             "CREATE INDEX message_session_idx ON message (session_id);"
             "CREATE TABLE part (id TEXT PRIMARY KEY, message_id TEXT NOT NULL, session_id TEXT NOT NULL,"
             " time_created INTEGER NOT NULL, time_updated INTEGER NOT NULL, data TEXT NOT NULL);");
    if (state.range(0) != 0)
        exec(db, "CREATE INDEX part_message_idx ON part (message_id);");
    exec(db, "BEGIN;");
    std::int64_t expected = 0;
    int assistantMessages = 0;
    {
        Inserter sessions(db, "INSERT INTO session VALUES (?, ?, ?, ?)");
        Inserter messages(db, "INSERT INTO message VALUES (?, ?, ?, ?, ?)");
        Inserter parts(db, "INSERT INTO part VALUES (?, ?, ?, ?, ?, ?)");
        const QByteArray outputLine = "src/reader.cpp:120:    const QString name = entry.fileName();\\n";
        int partNumber = 0;
        const auto part = [&](const QByteArray& message, const QByteArray& session, qint64 ms, const QByteArray& data) {
            parts.row("prt_" + QByteArray::number(partNumber), message, session, ms, ms, data);
        };
        for (int s = 0; s < 200; ++s) {
            const QByteArray session = "ses_" + QByteArray::number(s);
            qint64 ms = (base + s * 10'000) * 1000;
            sessions.row(session, QByteArray("A session"), ms, ms + 9'000'000);
            for (int u = 0; u < 20; ++u) {
                const QByteArray user = session + "_u" + QByteArray::number(u);
                messages.row(user, session, ms, ms,
                             "{\"role\":\"user\",\"time\":{\"created\":" + QByteArray::number(ms) + "}}");
                ++partNumber;
                part(user, session, ms, "{\"type\":\"text\",\"text\":\"" + QByteArray(300, 'q') + "\"}");
                for (int a = 0; a < 5; ++a, ++assistantMessages) {
                    const QByteArray id = session + "_a" + QByteArray::number(u * 5 + a);
                    const int steps = assistantMessages % 5 == 0 ? 3 : 1;
                    QByteArray tokens;
                    for (int step = 0; step < steps; ++step) {
                        const int input = 100 + (assistantMessages + step) % 50;
                        tokens = "{\"input\":" + QByteArray::number(input)
                            + ",\"output\":20,\"reasoning\":5,\"cache\":{\"read\":900,\"write\":10}}";
                        expected += input + 20 + 5 + 900 + 10;
                        const bool last = a == 4 && step == steps - 1;
                        ++partNumber;
                        part(id, session, ms, "{\"type\":\"step-start\",\"snapshot\":\"4b825dc6\"}");
                        ++partNumber;
                        part(id, session, ms,
                             "{\"type\":\"text\",\"text\":\"" + QByteArray(200 + partNumber % 400, 't') + "\"}");
                        if (!last) {
                            ++partNumber;
                            const int lines = 1 + partNumber % 64; // 64 B to 4 KiB
                            part(id, session, ms,
                                 "{\"type\":\"tool\",\"callID\":\"call_" + QByteArray::number(partNumber)
                                     + "\",\"tool\":\"bash\",\"state\":{\"status\":\"completed\",\"input\":{"
                                       "\"command\":\"grep -rn fileName src\"},\"output\":\""
                                     + outputLine.repeated(lines) + "\",\"title\":\"grep\",\"metadata\":{}}}");
                        }
                        ++partNumber;
                        part(id, session, ms,
                             "{\"type\":\"step-finish\",\"reason\":\"" + QByteArray(last ? "stop" : "tool-calls")
                                 + "\",\"snapshot\":\"4b825dc6\",\"cost\":0.0012,\"tokens\":" + tokens + "}");
                        ms += 2000;
                    }
                    messages.row(id, session, ms - 2000 * steps, ms,
                                 "{\"role\":\"assistant\",\"modelID\":\"model-large\",\"providerID\":\"provider-one\","
                                 "\"time\":{\"created\":" + QByteArray::number(ms - 2000 * steps) + ",\"completed\":"
                                     + QByteArray::number(ms) + "},\"cost\":0.0036,\"tokens\":" + tokens + "}");
                }
            }
        }
    }
    exec(db, "COMMIT;");
    sqlite3_close(db);
    OpenCodeUsageAdapter adapter;
    std::int64_t total = 0;
    scans(state, [&] {
        const auto sessions = adapter.sessions(dir.path(), since());
        total = 0;
        for (const AdapterUsageSession& session : sessions)
            total += session.metrics().totalTokens;
    });
    state.counters["exact"] = total == expected ? 1 : 0;
    state.SetItemsProcessed(state.iterations() * assistantMessages);
}
BENCHMARK(OpenCodeDatabaseSteps)->Arg(0)->Arg(1)->ArgName("indexed")->Unit(benchmark::kMillisecond);

void HermesDatabase(benchmark::State& state)
{
    QTemporaryDir dir;
    const int rows = int(state.range(0));
    sqlite3* db = openWriter(dir.filePath("state.db"));
    exec(db, "CREATE TABLE sessions (id TEXT, started_at REAL, ended_at REAL, last_activity_at REAL, input_tokens INTEGER,"
             " output_tokens INTEGER, cache_read_tokens INTEGER, cache_write_tokens INTEGER); BEGIN;");
    for (int i = 0; i < rows; ++i) {
        exec(db, "INSERT INTO sessions VALUES ('h" + QByteArray::number(i) + "', " + QByteArray::number(base + i)
                     + ", NULL, " + QByteArray::number(base + i + 60) + ", 100, 20, 30, 5);");
    }
    exec(db, "COMMIT;");
    sqlite3_close(db);
    HermesUsageAdapter adapter;
    for (auto _ : state)
        benchmark::DoNotOptimize(adapter.sessions(dir.path(), since()));
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(HermesDatabase)->Arg(20000)->Unit(benchmark::kMillisecond);

// Records `first` to `first + count - 1`, one a line.
QByteArray openClawRecords(int first, int count)
{
    QByteArray content;
    for (int n = first; n < first + count; ++n)
        content += openClawRecord(n) + '\n';
    return content;
}

// Scans of the transcripts below `dir`, read again on every iteration: the cache is cleared, as
// after a clean-up.
void coldOpenClawScans(benchmark::State& state, const QTemporaryDir& dir, qint64 bytes)
{
    OpenClawUsageAdapter adapter;
    scans(state, [&] {
        adapter.clearCache();
        benchmark::DoNotOptimize(adapter.sessions(dir.path(), since()));
    });
    state.SetBytesProcessed(state.iterations() * bytes);
}

void OpenClawTranscripts(benchmark::State& state)
{
    const bool compressed = state.range(0) != 0;
    QTemporaryDir dir;
    qint64 bytes = 0;
    for (int file = 0; file < 20; ++file) {
        const QByteArray content = openClawRecords(file * 2500, 2500);
        bytes += content.size();
        const QString name = dir.filePath("main/sessions/s" + QString::number(file) + ".jsonl");
        if (compressed)
            write(name + ".zst", compress(content));
        else
            write(name, content);
    }
    coldOpenClawScans(state, dir, bytes);
}
BENCHMARK(OpenClawTranscripts)->Arg(0)->Arg(1)->ArgName("zstd")->Unit(benchmark::kMillisecond);

// Twenty sessions each forked once: the fork's transcript repeats its parent's records (ids,
// times and usage as they were), then 125 records of its own.
void OpenClawForkedTranscripts(benchmark::State& state)
{
    QTemporaryDir dir;
    qint64 bytes = 0;
    for (int file = 0; file < 20; ++file) {
        const QByteArray parent = openClawRecords(file * 2500, 1250);
        const QByteArray fork = parent + openClawRecords(file * 2500 + 1250, 125);
        bytes += parent.size() + fork.size();
        write(dir.filePath("main/sessions/p" + QString::number(file) + ".jsonl"), parent);
        write(dir.filePath("main/sessions/f" + QString::number(file) + ".jsonl"), fork);
    }
    coldOpenClawScans(state, dir, bytes);
}
BENCHMARK(OpenClawForkedTranscripts)->Unit(benchmark::kMillisecond);

// A scan of 300 transcripts none of which changed since the last: the files' states are looked
// up and their cached events taken again.
void OpenClawUnchangedRescan(benchmark::State& state)
{
    QTemporaryDir dir;
    const int files = 300;
    const int recordsPerFile = 160; // about 64 KiB a file
    for (int file = 0; file < files; ++file) {
        write(dir.filePath("main/sessions/s" + QString::number(file) + ".jsonl"),
              openClawRecords(file * recordsPerFile, recordsPerFile));
    }
    // Scanned a while after they were written, as an agent's transcripts are.
    ReadOnlyScan::settle(dir.filePath("main/sessions/s" + QString::number(files - 1) + ".jsonl"));
    OpenClawUsageAdapter adapter;
    adapter.sessions(dir.path(), since());
    scans(state, [&] { benchmark::DoNotOptimize(adapter.sessions(dir.path(), since())); });
    state.counters["files"] = double(adapter.cachedFileCount());
}
BENCHMARK(OpenClawUnchangedRescan)->Unit(benchmark::kMillisecond);

// Cold archives are verified (length, SHA-256) and decoded on every scan.
void OpenClawColdArchives(benchmark::State& state)
{
    QTemporaryDir dir;
    QByteArray content = "{\"kind\":\"header\",\"sessionId\":\"s1\",\"generation\":\"g1\",\"version\":1}\n";
    qint64 raw = -1;
    const int events = 20000;
    for (int n = 0; n < events; ++n) {
        const QByteArray record = openClawRecord(n);
        QByteArray escaped = record;
        escaped.replace("\"", "\\\"");
        content += "{\"kind\":\"event\",\"row\":{\"seq\":" + QByteArray::number(n) + ",\"event_json\":\"" + escaped + "\"}}\n";
        raw += record.size() + 1;
    }
    const QByteArray stored = compress(content);
    const QString name = Sha256::hexDigest(stored) + ".jsonl.zst";
    write(dir.filePath("main/sessions/cold/" + name), stored);
    sqlite3* db = openWriter(dir.filePath("main/sessions/sessions.db"));
    exec(db, "CREATE TABLE session_transcript_cold_archives (session_id, generation, archive_name, archive_sha256,"
             " archive_bytes, event_count, raw_bytes, last_seq, storage, archive_blob);"
             "INSERT INTO session_transcript_cold_archives VALUES ('s1', 'g1', '" + name.toUtf8() + "', '"
                 + Sha256::hexDigest(stored).toUtf8() + "', " + QByteArray::number(stored.size()) + ", "
                 + QByteArray::number(events) + ", " + QByteArray::number(raw) + ", " + QByteArray::number(events - 1)
                 + ", 'file', NULL);");
    sqlite3_close(db);
    OpenClawUsageAdapter adapter;
    scans(state, [&] {
        const auto sessions = adapter.sessions(dir.path(), since());
        if (sessions.size() != 1 || adapter.unreadableSourceCount() != 0)
            state.SkipWithError("the cold archive did not verify");
    });
    state.SetBytesProcessed(state.iterations() * content.size());
}
BENCHMARK(OpenClawColdArchives)->Unit(benchmark::kMillisecond);

// A heavy user's OpenCode history in the tables OpenCode 1.19.5 writes, with its indexes: 400
// sessions of 10 turns, each turn a user message and five replies of one to three model steps
// (20,000 replies, 40,000 steps). Every step writes a "step-start" part, its text (1 to 4 KiB) and
// a "step-finish" part with its tokens, and each step but a reply's last a tool call with its
// output (1 to 22 KiB): 144,000 parts, about 400 MB of database. Built once, in write-ahead-log
// mode as OpenCode keeps it.
struct OpenCodeHistory {
    QTemporaryDir dir;
    std::int64_t expected = 0;
    int replies = 0;
    int parts = 0;
    int messages = 0;
    qint64 nextMs = 0;

    // OpenCode's identifiers ascend with the time they were made.
    static QByteArray ascending(const char* prefix, int n) { return prefix + QByteArray::number(n).rightJustified(10, '0'); }
    static QByteArray session(int s) { return ascending("ses_", s); }

    // Removed at exit.
    static OpenCodeHistory& shared()
    {
        static OpenCodeHistory history;
        static const bool built = (history.build(), true);
        (void)built;
        return history;
    }

    QString path() const { return dir.filePath("opencode.db"); }

    // One reply of `steps` steps in `session`, its message and parts, at `ms`.
    void reply(Inserter& messageRows, Inserter& partRows, const QByteArray& session, int steps, qint64& ms)
    {
        const QByteArray id = ascending("msg_", messages++);
        static const QByteArray filler = [] {
            QByteArray text;
            const QByteArray line = "src/reader.cpp:120:    const QString name = entry.fileName();\\n";
            while (text.size() < 32 * 1024)
                text += line;
            return text;
        }();
        const qint64 created = ms;
        QByteArray tokens;
        for (int step = 0; step < steps; ++step) {
            const int input = 100 + (replies + step) % 50;
            tokens = "{\"input\":" + QByteArray::number(input)
                + ",\"output\":20,\"reasoning\":5,\"cache\":{\"read\":900,\"write\":10}}";
            expected += input + 20 + 5 + 900 + 10;
            const auto part = [&](const QByteArray& data) {
                partRows.row(ascending("prt_", parts++), id, session, ms, ms, data);
            };
            part("{\"type\":\"step-start\",\"snapshot\":\"4b825dc6\"}");
            part("{\"type\":\"text\",\"text\":\"" + filler.left(1024 + (parts * 613) % 3072) + "\"}");
            if (step < steps - 1) {
                part("{\"type\":\"tool\",\"callID\":\"call_" + QByteArray::number(parts)
                     + "\",\"tool\":\"bash\",\"state\":{\"status\":\"completed\",\"input\":{\"command\":\"grep -rn "
                       "fileName src\"},\"output\":\""
                     + filler.left(1024 + (parts * 7919) % (21 * 1024)) + "\",\"title\":\"grep\",\"metadata\":{}}}");
            }
            part("{\"type\":\"step-finish\",\"reason\":\"" + QByteArray(step == steps - 1 ? "stop" : "tool-calls")
                 + "\",\"snapshot\":\"4b825dc6\",\"cost\":0.0012,\"tokens\":" + tokens + "}");
            ms += 2000;
        }
        messageRows.row(id, session, created, ms,
                     "{\"role\":\"assistant\",\"modelID\":\"model-large\",\"providerID\":\"provider-one\",\"time\":{"
                     "\"created\":" + QByteArray::number(created) + ",\"completed\":" + QByteArray::number(ms)
                         + "},\"cost\":0.0036,\"tokens\":" + tokens + "}");
        ++replies;
    }

    void build()
    {
        sqlite3* db = openWriter(path());
        exec(db, "PRAGMA journal_mode=WAL;"
                 "CREATE TABLE session (id TEXT PRIMARY KEY, title TEXT NOT NULL, time_created INTEGER NOT NULL,"
                 " time_updated INTEGER NOT NULL);"
                 "CREATE TABLE message (id TEXT PRIMARY KEY, session_id TEXT NOT NULL, time_created INTEGER NOT NULL,"
                 " time_updated INTEGER NOT NULL, data TEXT NOT NULL);"
                 "CREATE INDEX message_session_idx ON message (session_id);"
                 "CREATE TABLE part (id TEXT PRIMARY KEY, message_id TEXT NOT NULL, session_id TEXT NOT NULL,"
                 " time_created INTEGER NOT NULL, time_updated INTEGER NOT NULL, data TEXT NOT NULL);"
                 "CREATE INDEX part_message_id_id_idx ON part (message_id, id);"
                 "CREATE INDEX part_session_idx ON part (session_id);"
                 "BEGIN;");
        {
            Inserter sessions(db, "INSERT INTO session VALUES (?, ?, ?, ?)");
            Inserter messageRows(db, "INSERT INTO message VALUES (?, ?, ?, ?, ?)");
            Inserter partRows(db, "INSERT INTO part VALUES (?, ?, ?, ?, ?, ?)");
            for (int s = 0; s < 400; ++s) {
                qint64 ms = (base + s * 10'000) * 1000;
                sessions.row(session(s), QByteArray("A session"), ms, ms + 9'000'000);
                for (int turn = 0; turn < 10; ++turn) {
                    const QByteArray user = ascending("msg_", messages++);
                    messageRows.row(user, session(s), ms, ms,
                                    "{\"role\":\"user\",\"time\":{\"created\":" + QByteArray::number(ms) + "}}");
                    partRows.row(ascending("prt_", parts++), user, session(s), ms, ms,
                                 "{\"type\":\"text\",\"text\":\"" + QByteArray(300, 'q') + "\"}");
                    for (int r = 0; r < 5; ++r)
                        reply(messageRows, partRows, session(s), 1 + replies % 3, ms);
                }
            }
        }
        exec(db, "COMMIT;");
        sqlite3_close(db);
        nextMs = (base + 400 * 10'000) * 1000;
        // Scanned a while after it was written, as an agent's database is.
        ReadOnlyScan::settle(path());
    }
};

std::int64_t totalOf(const QList<AdapterUsageSession>& sessions)
{
    std::int64_t total = 0;
    for (const AdapterUsageSession& session : sessions)
        total += session.metrics().totalTokens;
    return total;
}

// A first scan of the history, by a reader that kept nothing.
void OpenCodeHistoryFirstScan(benchmark::State& state)
{
    OpenCodeHistory& history = OpenCodeHistory::shared();
    std::int64_t total = 0;
    scans(state, [&] {
        OpenCodeUsageAdapter adapter;
        total = totalOf(adapter.sessions(history.dir.path(), since()));
    });
    state.counters["exact"] = total == history.expected ? 1 : 0;
}
BENCHMARK(OpenCodeHistoryFirstScan)->Unit(benchmark::kMillisecond)->Iterations(3);

// A scan of the history with nothing changed since the scan before.
void OpenCodeHistoryUnchanged(benchmark::State& state)
{
    OpenCodeHistory& history = OpenCodeHistory::shared();
    OpenCodeUsageAdapter adapter;
    adapter.sessions(history.dir.path(), since());
    std::int64_t total = 0;
    scans(state, [&] { total = totalOf(adapter.sessions(history.dir.path(), since())); });
    state.counters["exact"] = total == history.expected ? 1 : 0;
}
BENCHMARK(OpenCodeHistoryUnchanged)->Unit(benchmark::kMillisecond);

// A scan after OpenCode, still running, added one reply of two steps to one session. With an
// argument of n, the scan starts n days before the history's end (its last sessions) instead of
// before its start, as a scan of the current week starts after months of history.
void OpenCodeHistoryOneSessionChanged(benchmark::State& state)
{
    OpenCodeHistory& history = OpenCodeHistory::shared();
    const QDateTime from = state.range(0) == 0
        ? since()
        : QDateTime::fromSecsSinceEpoch(base + 400 * 10'000 - state.range(0) * 86'400, QTimeZone::utc());
    OpenCodeUsageAdapter adapter;
    adapter.sessions(history.dir.path(), from);
    sqlite3* agent = openWriter(history.path());
    exec(agent, "PRAGMA journal_mode=WAL;");
    std::int64_t total = 0;
    int added = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            exec(agent, "BEGIN;");
            Inserter messages(agent, "INSERT INTO message VALUES (?, ?, ?, ?, ?)");
            Inserter partRows(agent, "INSERT INTO part VALUES (?, ?, ?, ?, ?, ?)");
            history.reply(messages, partRows, OpenCodeHistory::session((added++ * 37) % 400), 2, history.nextMs);
        }
        exec(agent, "COMMIT;");
        state.ResumeTiming();
        total = totalOf(adapter.sessions(history.dir.path(), from));
    }
    sqlite3_close(agent);
    if (state.range(0) == 0)
        state.counters["exact"] = total == history.expected ? 1 : 0;
}
BENCHMARK(OpenCodeHistoryOneSessionChanged)->Arg(0)->Arg(7)->ArgName("lastDays")->Unit(benchmark::kMillisecond);

// The scan that follows a scan which read a change, both within the coarsest step of a file
// system's times after the change (2 s): the extra read a change costs. `change(agent, n)` makes
// the agent's n-th change through its connection (in write-ahead log mode, as the agents keep
// their databases). Gives what the last scan gave. A fixed number of iterations: each makes a
// change and reads it untimed, which a scan that keeps its read would otherwise repeat thousands
// of times.
constexpr int rescanIterations = 20;
template <typename Adapter, typename Change>
QList<AdapterUsageSession> rescanAfterChange(benchmark::State& state, const QString& folder, const QString& database,
                                             Change change)
{
    Adapter adapter;
    adapter.sessions(folder, since());
    sqlite3* agent = openWriter(database);
    exec(agent, "PRAGMA journal_mode=WAL;");
    QList<AdapterUsageSession> sessions;
    int changes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        change(agent, changes++);
        adapter.sessions(folder, since());
        // What the scan before gave is let go of here: the read just made replaced it.
        sessions = {};
        state.ResumeTiming();
        sessions = adapter.sessions(folder, since());
    }
    sqlite3_close(agent);
    return sessions;
}

// OpenCode, still running, added a reply of two steps to one session at the time it wrote it.
void OpenCodeHistoryRescanAfterChange(benchmark::State& state)
{
    OpenCodeHistory& history = OpenCodeHistory::shared();
    const auto sessions = rescanAfterChange<OpenCodeUsageAdapter>(
        state, history.dir.path(), history.path(), [&history](sqlite3* agent, int n) {
            exec(agent, "BEGIN;");
            {
                Inserter messages(agent, "INSERT INTO message VALUES (?, ?, ?, ?, ?)");
                Inserter partRows(agent, "INSERT INTO part VALUES (?, ?, ?, ?, ?, ?)");
                qint64 now = QDateTime::currentMSecsSinceEpoch() - 4000;
                history.reply(messages, partRows, OpenCodeHistory::session((n * 37) % 400), 2, now);
            }
            exec(agent, "COMMIT;");
        });
    state.counters["exact"] = totalOf(sessions) == history.expected ? 1 : 0;
}
BENCHMARK(OpenCodeHistoryRescanAfterChange)->Unit(benchmark::kMillisecond)->Iterations(rescanIterations);

// Hermes' table at the size of the OpenCode history above in replies: 20,000 sessions.
struct HermesHistory {
    QTemporaryDir dir;
    static HermesHistory& shared()
    {
        static HermesHistory history;
        static const bool built = [] {
            sqlite3* db = openWriter(history.dir.filePath("state.db"));
            exec(db, "PRAGMA journal_mode=WAL; CREATE TABLE sessions (id TEXT PRIMARY KEY, started_at REAL, "
                     "ended_at REAL, last_activity_at REAL, input_tokens INTEGER, output_tokens INTEGER, "
                     "cache_read_tokens INTEGER, cache_write_tokens INTEGER); BEGIN;");
            {
                Inserter rows(db, "INSERT INTO sessions VALUES (?, ?, NULL, ?, ?, 20, 30, 5)");
                for (int i = 0; i < 20'000; ++i)
                    rows.row("h" + QByteArray::number(i), qint64(base + i), qint64(base + i + 60), qint64(100 + i % 50));
            }
            exec(db, "COMMIT;");
            sqlite3_close(db);
            ReadOnlyScan::settle(history.dir.filePath("state.db"));
            return true;
        }();
        (void)built;
        return history;
    }
};

void HermesHistoryUnchanged(benchmark::State& state)
{
    HermesHistory& history = HermesHistory::shared();
    HermesUsageAdapter adapter;
    adapter.sessions(history.dir.path(), since());
    scans(state, [&] { benchmark::DoNotOptimize(adapter.sessions(history.dir.path(), since())); });
}
BENCHMARK(HermesHistoryUnchanged)->Unit(benchmark::kMillisecond);

// A scan after Hermes, still running, added to one session's tokens.
void HermesHistoryOneSessionChanged(benchmark::State& state)
{
    HermesHistory& history = HermesHistory::shared();
    HermesUsageAdapter adapter;
    adapter.sessions(history.dir.path(), since());
    sqlite3* agent = openWriter(history.dir.filePath("state.db"));
    int changed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        exec(agent, "UPDATE sessions SET output_tokens = output_tokens + 1, last_activity_at = last_activity_at + 1 "
                    "WHERE id = 'h" + QByteArray::number((changed++ * 37) % 20'000) + "';");
        state.ResumeTiming();
        benchmark::DoNotOptimize(adapter.sessions(history.dir.path(), since()));
    }
    sqlite3_close(agent);
}
BENCHMARK(HermesHistoryOneSessionChanged)->Unit(benchmark::kMillisecond);

// The scan that follows a scan which read a change, both within 2 s of the change.
void HermesHistoryRescanAfterChange(benchmark::State& state)
{
    HermesHistory& history = HermesHistory::shared();
    rescanAfterChange<HermesUsageAdapter>(state, history.dir.path(), history.dir.filePath("state.db"),
                                          [](sqlite3* agent, int n) {
                                              exec(agent, "UPDATE sessions SET output_tokens = output_tokens + 1, "
                                                          "last_activity_at = last_activity_at + 1 WHERE id = 'h"
                                                      + QByteArray::number((n * 37) % 20'000) + "';");
                                          });
}
BENCHMARK(HermesHistoryRescanAfterChange)->Unit(benchmark::kMillisecond)->Iterations(rescanIterations);

// An OpenClaw store holding a history of the same size in its event table: 400 sessions of 50
// assistant messages and 300 other records (tool results of 1 to 4 KiB, user messages), 140,000
// rows, about 400 MB.
struct OpenClawStoreHistory {
    QTemporaryDir dir;
    int rows = 0;

    static OpenClawStoreHistory& shared()
    {
        static OpenClawStoreHistory history;
        static const bool built = (history.build(), true);
        (void)built;
        return history;
    }
    QString path() const { return dir.filePath("main/sessions/sessions.db"); }

    void add(Inserter& events, const QByteArray& session, int seq)
    {
        const qint64 n = rows++;
        const QByteArray record = seq % 7 == 0
            ? openClawRecord(n)
            : "{\"type\":\"message\",\"id\":\"evt-" + QByteArray::number(n) + "\",\"timestamp\":"
                + QByteArray::number(base + n) + ",\"message\":{\"role\":\"toolResult\",\"content\":[{\"type\":\"text\","
                  "\"text\":\"" + QByteArray(1024 + (n * 7919) % 3072, 'o') + "\"}]}}";
        events.row(session, qint64(seq), qint64(base + n), record);
    }

    void build()
    {
        QDir().mkpath(QFileInfo(path()).path());
        sqlite3* db = openWriter(path());
        exec(db, "PRAGMA journal_mode=WAL; CREATE TABLE transcript_events (session_id TEXT NOT NULL, seq INTEGER NOT NULL,"
                 " created_at INTEGER NOT NULL, event_json TEXT NOT NULL, PRIMARY KEY (session_id, seq)); BEGIN;");
        {
            Inserter events(db, "INSERT INTO transcript_events VALUES (?, ?, ?, ?)");
            for (int s = 0; s < 400; ++s) {
                for (int seq = 0; seq < 350; ++seq)
                    add(events, "s" + QByteArray::number(s), seq);
            }
        }
        exec(db, "COMMIT;");
        sqlite3_close(db);
        ReadOnlyScan::settle(path());
    }
};

void OpenClawStoreUnchanged(benchmark::State& state)
{
    OpenClawStoreHistory& history = OpenClawStoreHistory::shared();
    OpenClawUsageAdapter adapter;
    adapter.sessions(history.dir.path(), since());
    scans(state, [&] { benchmark::DoNotOptimize(adapter.sessions(history.dir.path(), since())); });
}
BENCHMARK(OpenClawStoreUnchanged)->Unit(benchmark::kMillisecond);

// A scan after OpenClaw, still running, added one record to one session.
void OpenClawStoreOneSessionChanged(benchmark::State& state)
{
    OpenClawStoreHistory& history = OpenClawStoreHistory::shared();
    OpenClawUsageAdapter adapter;
    adapter.sessions(history.dir.path(), since());
    sqlite3* agent = openWriter(history.path());
    int added = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            Inserter events(agent, "INSERT INTO transcript_events VALUES (?, ?, ?, ?)");
            history.add(events, "s" + QByteArray::number((added++ * 37) % 400), history.rows);
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(adapter.sessions(history.dir.path(), since()));
    }
    sqlite3_close(agent);
}
BENCHMARK(OpenClawStoreOneSessionChanged)->Unit(benchmark::kMillisecond);

// The scan that follows a scan which read a change, both within 2 s of the change.
void OpenClawStoreRescanAfterChange(benchmark::State& state)
{
    OpenClawStoreHistory& history = OpenClawStoreHistory::shared();
    rescanAfterChange<OpenClawUsageAdapter>(state, history.dir.path(), history.path(), [&history](sqlite3* agent, int n) {
        Inserter events(agent, "INSERT INTO transcript_events VALUES (?, ?, ?, ?)");
        history.add(events, "s" + QByteArray::number((n * 37) % 400), history.rows);
    });
}
BENCHMARK(OpenClawStoreRescanAfterChange)->Unit(benchmark::kMillisecond)->Iterations(rescanIterations);

// OpenCode's older layout: "storage/message/<session>/<message>.json" and each message's parts in
// "storage/part/<message id>/". `messages` assistant messages of one step, each with a part folder
// of `partBytes` (mostly one tool output); or, with `sharedId`, every message file naming the same
// id and so the same folder. Scanned with nothing changed since the scan before.
void openCodeFilesRescan(benchmark::State& state, int messages, qint64 partBytes, bool sharedId)
{
    QTemporaryDir dir;
    const QByteArray tokens = "{\"input\":120,\"output\":20,\"reasoning\":5,\"cache\":{\"read\":900,\"write\":10}}";
    const auto writeParts = [&](const QByteArray& id) {
        const QString folder = dir.filePath("storage/part/" + QString::fromLatin1(id) + "/");
        write(folder + "prt_0.json", "{\"type\":\"step-start\"}");
        write(folder + "prt_1.json", "{\"type\":\"text\",\"text\":\"" + QByteArray(2048, 't') + "\"}");
        const qint64 chunk = 1024 * 1024;
        for (qint64 written = 0, n = 2; written < partBytes; written += chunk, ++n)
            write(folder + "prt_" + QString::number(n) + ".json",
                  "{\"type\":\"tool\",\"state\":{\"output\":\"" + QByteArray(std::min(chunk, partBytes - written), 'o')
                      + "\"}}");
        write(folder + "prt_z.json", "{\"type\":\"step-finish\",\"tokens\":" + tokens + "}");
    };
    if (sharedId)
        writeParts("msg_shared");
    for (int m = 0; m < messages; ++m) {
        const QByteArray id = sharedId ? QByteArray("msg_shared") : "msg_" + QByteArray::number(m);
        const QByteArray session = "ses_" + QByteArray::number(m % 50);
        const QByteArray ms = QByteArray::number((base + m) * 1000);
        write(dir.filePath("storage/message/" + session + "/m" + QString::number(m) + ".json"),
              "{\"id\":\"" + id + "\",\"sessionID\":\"" + session + "\",\"role\":\"assistant\",\"time\":{\"created\":"
                  + ms + ",\"completed\":" + ms + "},\"tokens\":" + tokens + "}");
        if (!sharedId)
            writeParts(id);
    }
    OpenCodeUsageAdapter adapter;
    adapter.sessions(dir.path(), since());
    scans(state, [&] { benchmark::DoNotOptimize(adapter.sessions(dir.path(), since())); });
}

// 1,000 ordinary messages, 400 KB of parts each.
void OpenCodeFilesUnchanged(benchmark::State& state) { openCodeFilesRescan(state, 1000, 400 * 1024, false); }
BENCHMARK(OpenCodeFilesUnchanged)->Unit(benchmark::kMillisecond);

// 200 message files naming one id, over a part folder of 64 MB.
void OpenCodeFilesSharedPartFolder(benchmark::State& state) { openCodeFilesRescan(state, 200, 64LL << 20, true); }
BENCHMARK(OpenCodeFilesSharedPartFolder)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
