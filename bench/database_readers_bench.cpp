// Scans of synthetic OpenCode, Hermes and OpenClaw trees: rows per second for the database
// readers, bytes per second for OpenClaw's plain and zstd transcripts and its cold archives.

#include "AgentUsage/HermesUsageAdapter.h"
#include "AgentUsage/OpenClawUsageAdapter.h"
#include "AgentUsage/OpenCodeUsageAdapter.h"
#include "AgentUsage/Sha256.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <zstd.h>

#include <cstdlib>

#include <sys/resource.h>

namespace {

constexpr qint64 base = 1'700'000'000;

void exec(sqlite3* db, const QByteArray& sql)
{
    if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        std::abort();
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
        if (sqlite3_step(m_statement) != SQLITE_DONE)
            std::abort();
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

} // namespace

BENCHMARK_MAIN();
