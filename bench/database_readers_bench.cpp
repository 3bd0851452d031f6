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

void OpenCodeDatabase(benchmark::State& state)
{
    QTemporaryDir dir;
    const int rows = int(state.range(0));
    sqlite3* db = openWriter(dir.filePath("opencode.db"));
    exec(db, "CREATE TABLE message (id TEXT, session_id TEXT, data TEXT, time_created INTEGER, time_updated INTEGER);"
             "BEGIN;");
    for (int i = 0; i < rows; ++i) {
        const QByteArray ms = QByteArray::number((base + i) * 1000);
        exec(db, "INSERT INTO message VALUES ('m" + QByteArray::number(i) + "', 's" + QByteArray::number(i % 200) + "', "
                     "'{\"role\":\"assistant\",\"tokens\":{\"input\":12,\"output\":3,\"reasoning\":1,\"cache\":{\"read\":9,"
                     "\"write\":2}},\"time\":{\"created\":" + ms + ",\"completed\":" + ms + "}}', " + ms + ", " + ms + ");");
    }
    exec(db, "COMMIT;");
    sqlite3_close(db);
    OpenCodeUsageAdapter adapter;
    for (auto _ : state)
        benchmark::DoNotOptimize(adapter.sessions(dir.path(), since()));
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(OpenCodeDatabase)->Arg(20000)->Unit(benchmark::kMillisecond);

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

// Transcripts are read again on every iteration: the cache is cleared, as after a clean-up.
void OpenClawTranscripts(benchmark::State& state)
{
    const bool compressed = state.range(0) != 0;
    QTemporaryDir dir;
    qint64 bytes = 0;
    for (int file = 0; file < 20; ++file) {
        QByteArray content;
        for (int n = 0; n < 2500; ++n)
            content += openClawRecord(file * 2500 + n) + '\n';
        bytes += content.size();
        const QString name = dir.filePath("main/sessions/s" + QString::number(file) + ".jsonl");
        if (compressed)
            write(name + ".zst", compress(content));
        else
            write(name, content);
    }
    OpenClawUsageAdapter adapter;
    for (auto _ : state) {
        adapter.clearCache();
        benchmark::DoNotOptimize(adapter.sessions(dir.path(), since()));
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(OpenClawTranscripts)->Arg(0)->Arg(1)->ArgName("zstd")->Unit(benchmark::kMillisecond);

// A scan of 300 transcripts none of which changed since the last: the files' states are looked
// up, their cached events grouped into sessions again.
void OpenClawUnchangedRescan(benchmark::State& state)
{
    QTemporaryDir dir;
    const int files = 300;
    const int recordsPerFile = 160; // about 64 KiB a file
    for (int file = 0; file < files; ++file) {
        QByteArray content;
        for (int n = 0; n < recordsPerFile; ++n)
            content += openClawRecord(file * recordsPerFile + n) + '\n';
        write(dir.filePath("main/sessions/s" + QString::number(file) + ".jsonl"), content);
    }
    OpenClawUsageAdapter adapter;
    adapter.sessions(dir.path(), since());
    for (auto _ : state)
        benchmark::DoNotOptimize(adapter.sessions(dir.path(), since()));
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
    for (auto _ : state) {
        const auto sessions = adapter.sessions(dir.path(), since());
        if (sessions.size() != 1 || adapter.unreadableSourceCount() != 0)
            state.SkipWithError("the cold archive did not verify");
    }
    state.SetBytesProcessed(state.iterations() * content.size());
}
BENCHMARK(OpenClawColdArchives)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
