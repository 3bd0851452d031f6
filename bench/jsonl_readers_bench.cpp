// Scans of generated Qwen Office, Pi and WorkBuddy trees: a cold scan (caches emptied, files in
// the page cache) and a rescan where nothing changed, of the large trees and of 300 small files
// laid out as the agents lay them out. The trees go under $TMPDIR and are removed at exit.

#include "AgentUsage/PiSessionUsageAdapter.h"
#include "AgentUsage/QwenOfficeUsageAdapter.h"
#include "AgentUsage/WorkBuddyUsageAdapter.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <cstdlib>
#include <functional>
#include <memory>

namespace {

// Each tree holds this many MiB in `filesPerTree` files (MORROWDIAL_BENCH_TREE_MB, default 256).
qint64 treeBytes()
{
    const char* text = std::getenv("MORROWDIAL_BENCH_TREE_MB");
    const qint64 mib = text ? std::atoll(text) : 256;
    return (mib > 0 ? mib : 256) << 20;
}
constexpr int filesPerTree = 64;

// A filler line about as long as the agents' tool results, without the reader's needle.
QByteArray filler(const char* head) { return QByteArray(head) + QByteArray(1400, 'x') + "\"}\n"; }

struct Tree {
    QTemporaryDir dir;
    qint64 bytes = 0;

    // Writes `filesPerTree` files, `path(i)` each, by repeating `record(n)` (one usage line and
    // its filler) up to the tree's share per file.
    void fill(const std::function<QString(int)>& path, const std::function<QByteArray(qint64)>& record)
    {
        const qint64 perFile = treeBytes() / filesPerTree;
        for (int i = 0; i < filesPerTree; ++i) {
            const QString full = dir.path() + QLatin1Char('/') + path(i);
            QDir().mkpath(full.section(QLatin1Char('/'), 0, -2));
            QFile file(full);
            if (!file.open(QIODevice::WriteOnly))
                std::abort();
            QByteArray chunk;
            qint64 written = 0;
            for (qint64 n = 0; written < perFile; ++n) {
                chunk += record(n);
                if (chunk.size() > (1 << 20)) {
                    written += file.write(chunk);
                    chunk.clear();
                }
            }
            bytes += written;
        }
    }
};

Tree& qwenTree()
{
    static const std::unique_ptr<Tree> tree = [] {
        auto t = std::make_unique<Tree>();
        t->fill([](int i) { return QStringLiteral("sessions/s%1/segments/part1.jsonl").arg(i); },
            [](qint64 n) {
                return QByteArray(R"({"type":"model.response.completed","turn_id":"t)") + QByteArray::number(n)
                    + R"(","ts":1700000000,"data":{"input_tokens":1200,"cache_read_input_tokens":3000,"output_tokens":250}})"
                      "\n"
                    + filler(R"({"type":"tool.call.completed","ts":1700000000,"data":")");
            });
        return t;
    }();
    return *tree;
}

Tree& piTree()
{
    static const std::unique_ptr<Tree> tree = [] {
        auto t = std::make_unique<Tree>();
        t->fill([](int i) { return QStringLiteral("sessions/--project-%1--/session.%1.jsonl").arg(i); },
            [](qint64 n) {
                return QByteArray(R"({"type":"message","id":"m)") + QByteArray::number(n)
                    + R"(","timestamp":"2024-05-01T12:00:00.250Z","message":{"role":"assistant","usage":{"input":1200,"output":250,"cacheRead":3000,"cacheWrite":10}}})"
                      "\n"
                    + filler(
                        R"({"type":"message","timestamp":"2024-05-01T12:00:00Z","message":{"role":"toolResult","content":")");
            });
        return t;
    }();
    return *tree;
}

Tree& workBuddyTree()
{
    static const std::unique_ptr<Tree> tree = [] {
        auto t = std::make_unique<Tree>();
        t->fill([](int i) { return QStringLiteral("projects/p%1/conversation-%1.jsonl").arg(i); },
            [](qint64 n) {
                return QByteArray(R"({"type":"message","role":"assistant","id":"m)") + QByteArray::number(n)
                    + R"(","timestamp":"2024-05-01T12:00:00.250Z","message":{"usage":{"input_tokens":1200,"cache_read_input_tokens":3000,"output_tokens":250}}})"
                      "\n"
                    + filler(R"({"type":"message","role":"tool","timestamp":"2024-05-01T12:00:00Z","content":")");
            });
        return t;
    }();
    return *tree;
}

// 300 small files of a few usage lines each, `path(i)` each: a month of listed files whose cost
// on an unchanged rescan is the listing and the cache, not the reading.
constexpr int smallFiles = 300;

std::unique_ptr<Tree> smallTree(const std::function<QString(int)>& path, const std::function<QByteArray(qint64)>& record)
{
    auto tree = std::make_unique<Tree>();
    for (int i = 0; i < smallFiles; ++i) {
        const QString full = tree->dir.path() + QLatin1Char('/') + path(i);
        QDir().mkpath(full.section(QLatin1Char('/'), 0, -2));
        QFile file(full);
        QByteArray content;
        for (qint64 n = 0; n < 8; ++n)
            content += record(i * 8 + n);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            std::abort();
        tree->bytes += content.size();
    }
    return tree;
}

// Qwen Office: a folder per session holding its "segments" folder, three segment files each.
Tree& qwenSmallTree()
{
    static const std::unique_ptr<Tree> tree = smallTree(
        [](int i) { return QStringLiteral("sessions/s%1/segments/part%2.jsonl").arg(i / 3).arg(i % 3); },
        [](qint64 n) {
            return QByteArray(R"({"type":"model.response.completed","turn_id":"t)") + QByteArray::number(n)
                + R"(","ts":1700000000,"data":{"input_tokens":1200,"cache_read_input_tokens":3000,"output_tokens":250}})"
                  "\n";
        });
    return *tree;
}

// WorkBuddy: ten project folders of thirty transcripts each.
Tree& workBuddySmallTree()
{
    static const std::unique_ptr<Tree> tree = smallTree(
        [](int i) { return QStringLiteral("projects/p%1/conversation-%2.jsonl").arg(i / 30).arg(i); },
        [](qint64 n) {
            return QByteArray(R"({"type":"message","role":"assistant","id":"m)") + QByteArray::number(n)
                + R"(","timestamp":"2024-05-01T12:00:00.250Z","message":{"usage":{"input_tokens":1200,"cache_read_input_tokens":3000,"output_tokens":250}}})"
                  "\n";
        });
    return *tree;
}

const QDateTime since = QDateTime::fromSecsSinceEpoch(0, QTimeZone::utc());

template <typename Adapter> void coldScan(benchmark::State& state, Tree& tree, const char* root)
{
    Adapter adapter;
    const QString folder = tree.dir.path() + QLatin1Char('/') + QLatin1String(root);
    std::int64_t tokens = 0;
    for (auto _ : state) {
        adapter.clearCache();
        for (const AdapterUsageSession& session : adapter.sessions(folder, since))
            tokens += session.metrics().totalTokens;
    }
    benchmark::DoNotOptimize(tokens);
    state.SetBytesProcessed(state.iterations() * tree.bytes);
}

template <typename Adapter> void rescan(benchmark::State& state, Tree& tree, const char* root)
{
    Adapter adapter;
    const QString folder = tree.dir.path() + QLatin1Char('/') + QLatin1String(root);
    adapter.sessions(folder, since);
    for (auto _ : state)
        benchmark::DoNotOptimize(adapter.sessions(folder, since));
}

void BM_QwenOfficeColdScan(benchmark::State& state) { coldScan<QwenOfficeUsageAdapter>(state, qwenTree(), "sessions"); }
void BM_PiColdScan(benchmark::State& state) { coldScan<PiSessionUsageAdapter>(state, piTree(), "sessions"); }
void BM_WorkBuddyColdScan(benchmark::State& state)
{
    coldScan<WorkBuddyUsageAdapter>(state, workBuddyTree(), "projects");
}
void BM_QwenOfficeUnchangedRescan(benchmark::State& state)
{
    rescan<QwenOfficeUsageAdapter>(state, qwenTree(), "sessions");
}
void BM_PiUnchangedRescan(benchmark::State& state) { rescan<PiSessionUsageAdapter>(state, piTree(), "sessions"); }
void BM_WorkBuddyUnchangedRescan(benchmark::State& state)
{
    rescan<WorkBuddyUsageAdapter>(state, workBuddyTree(), "projects");
}
void BM_QwenOfficeUnchangedRescan300Files(benchmark::State& state)
{
    rescan<QwenOfficeUsageAdapter>(state, qwenSmallTree(), "sessions");
}
void BM_WorkBuddyUnchangedRescan300Files(benchmark::State& state)
{
    rescan<WorkBuddyUsageAdapter>(state, workBuddySmallTree(), "projects");
}

} // namespace

BENCHMARK(BM_QwenOfficeColdScan)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PiColdScan)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WorkBuddyColdScan)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QwenOfficeUnchangedRescan)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PiUnchangedRescan)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WorkBuddyUnchangedRescan)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QwenOfficeUnchangedRescan300Files)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WorkBuddyUnchangedRescan300Files)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
