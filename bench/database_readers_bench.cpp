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
