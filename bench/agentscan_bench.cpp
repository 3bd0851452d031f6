// Agent log scanning: cold scans of synthetic Claude Code and Codex trees (bytes per second on
// page-cached files), a rescan where no file changed, and the peak resident memory of a cold
// scan. The trees are generated at start-up under $TMPDIR and removed at exit;
// MORROWDIAL_BENCH_TREE_MB sets the size of each of the two large trees (default 1024).

#include "AgentUsage/AgentUsageCollector.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

namespace {

class Text {
public:
    // Deterministic filler that compresses and parses like prose.
    QByteArray words(int length)
    {
        static const char* const vocabulary[] = {"the", "function", "returns", "value", "token", "file",
                                                 "error", "path", "build", "test", "struct", "const"};
        QByteArray out;
        out.reserve(length + 16);
        while (out.size() < length) {
            m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
            out += vocabulary[(m_state >> 33) % 12];
            out += ' ';
        }
        out.truncate(length);
        return out;
    }
    std::uint64_t next()
    {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        return m_state >> 20;
    }

private:
    std::uint64_t m_state = 42;
};

QByteArray isoNow(qint64 offsetSeconds)
{
    return QDateTime::currentDateTimeUtc().addSecs(-offsetSeconds).toString(Qt::ISODateWithMs).toUtf8();
}

QByteArray claudeFile(Text& text, qint64 targetBytes, int fileIndex)
{
    QByteArray out;
    out.reserve(targetBytes + 8192);
    int line = 0;
    while (out.size() < targetBytes) {
        const QByteArray when = isoNow(3600 - line % 3000);
        const QByteArray request = "req_" + QByteArray::number(fileIndex) + "_" + QByteArray::number(line);
        out += "{\"parentUuid\":\"p" + QByteArray::number(line) + "\",\"isSidechain\":false,\"userType\":\"external\","
               "\"cwd\":\"/home/user/project\",\"sessionId\":\"s" + QByteArray::number(fileIndex)
               + "\",\"version\":\"1.0.0\",\"type\":\"assistant\",\"message\":{\"id\":\"msg_" + request
               + "\",\"type\":\"message\",\"role\":\"assistant\",\"model\":\"model-x\",\"content\":[{\"type\":\"text\","
                 "\"text\":\"" + text.words(900) + "\"}],\"stop_reason\":null,\"usage\":{\"input_tokens\":"
               + QByteArray::number(text.next() % 50) + ",\"cache_creation_input_tokens\":"
               + QByteArray::number(text.next() % 3000) + ",\"cache_read_input_tokens\":"
               + QByteArray::number(text.next() % 40000) + ",\"output_tokens\":" + QByteArray::number(text.next() % 900)
               + ",\"service_tier\":\"standard\"}},\"requestId\":\"" + request + "\",\"uuid\":\"u" + request
               + "\",\"timestamp\":\"" + when + "\"}\n";
        out += "{\"parentUuid\":\"u" + request + "\",\"isSidechain\":false,\"type\":\"user\",\"message\":{\"role\":\"user\","
               "\"content\":[{\"tool_use_id\":\"t" + request + "\",\"type\":\"tool_result\",\"content\":\""
               + text.words(2600) + "\"}]},\"uuid\":\"v" + request + "\",\"timestamp\":\"" + when + "\"}\n";
        ++line;
    }
    return out;
}

QByteArray codexFile(Text& text, qint64 targetBytes)
{
    QByteArray out;
    out.reserve(targetBytes + 8192);
    out += "{\"timestamp\":\"" + isoNow(3600) + "\",\"type\":\"session_meta\",\"payload\":{\"id\":\"x\",\"cwd\":\"/home/user\"}}\n";
    std::int64_t total = 0;
    int line = 0;
    while (out.size() < targetBytes) {
        const QByteArray when = isoNow(3600 - line % 3000);
        out += "{\"timestamp\":\"" + when + "\",\"type\":\"response_item\",\"payload\":{\"type\":\"message\",\"role\":"
               "\"assistant\",\"content\":[{\"type\":\"output_text\",\"text\":\"" + text.words(1800) + "\"}]}}\n";
        if (++line % 5 == 0) {
            total += std::int64_t(text.next() % 20000);
            out += "{\"timestamp\":\"" + when + "\",\"type\":\"event_msg\",\"payload\":{\"type\":\"token_count\",\"info\":"
                   "{\"total_token_usage\":{\"input_tokens\":" + QByteArray::number(total * 3 / 4)
                   + ",\"cached_input_tokens\":" + QByteArray::number(total / 2) + ",\"output_tokens\":"
                   + QByteArray::number(total / 4) + ",\"reasoning_output_tokens\":0,\"total_tokens\":"
                   + QByteArray::number(total) + "},\"last_token_usage\":{\"total_tokens\":1}},\"rate_limits\":{\"primary\":"
                   "{\"used_percent\":12.0,\"window_minutes\":300,\"resets_at\":1773800000},\"secondary\":{\"used_percent\":"
                   "40.0,\"window_minutes\":10080,\"resets_at\":1774000000}}}}\n";
        }
    }
    return out;
}

struct Trees {
    QTemporaryDir dir;
    qint64 claudeBytes = 0;
    qint64 codexBytes = 0;
    QString claudeRoot, codexRoot, smallClaudeRoot, smallCodexRoot;

    Trees()
    {
        const qint64 megabytes = qEnvironmentVariableIntValue("MORROWDIAL_BENCH_TREE_MB") > 0
                                     ? qEnvironmentVariableIntValue("MORROWDIAL_BENCH_TREE_MB")
                                     : 1024;
        const qint64 target = megabytes << 20;
        Text text;
        const QString day = QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd"));
        claudeRoot = dir.filePath("claude/projects");
        codexRoot = dir.filePath("codex/sessions");
        smallClaudeRoot = dir.filePath("small-claude/projects");
        smallCodexRoot = dir.filePath("small-codex/sessions");
        // Large trees: files of 8 MiB, as long sessions give.
        for (int i = 0; claudeBytes < target; ++i)
            claudeBytes += write(claudeRoot + QStringLiteral("/proj%1/session-%2.jsonl").arg(i % 8).arg(i),
                                 claudeFile(text, 8 << 20, i));
        for (int i = 0; codexBytes < target; ++i)
            codexBytes += write(codexRoot + "/" + day + QStringLiteral("/rollout-%1.jsonl").arg(i), codexFile(text, 8 << 20));
        // 300 listed files in all for the rescan.
        for (int i = 0; i < 150; ++i) {
            write(smallClaudeRoot + QStringLiteral("/proj%1/session-%2.jsonl").arg(i % 10).arg(i), claudeFile(text, 64 << 10, i));
            write(smallCodexRoot + "/" + day + QStringLiteral("/rollout-%1.jsonl").arg(i), codexFile(text, 64 << 10));
        }
    }

    static qint64 write(const QString& path, const QByteArray& contents)
    {
        QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return contents.size();
        file.write(contents);
        return contents.size();
    }

    static Trees& shared()
    {
        static Trees trees;
        return trees;
    }
};

AgentLogSource source(AgentLogProvider provider, const QString& root)
{
    return AgentLogSource{provider, AgentLogLocation{root.section(QLatin1Char('/'), 0, -2), root}};
}

std::int64_t statusField(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::stoll(line.substr(std::string(field).size())) * 1024;
    }
    return 0;
}

void coldScan(benchmark::State& state, AgentLogProvider provider, const QString& root, qint64 bytes)
{
    AgentUsageCollector collector;
    const QList<AgentLogSource> sources{source(provider, root)};
    collector.collect(sources, QDateTime::currentDateTimeUtc()); // pulls the files into the page cache
    std::int64_t total = 0;
    for (auto _ : state) {
        collector.clearCaches();
        const AgentUsageSnapshot snapshot = collector.collect(sources, QDateTime::currentDateTimeUtc());
        total = snapshot.todayMetrics.totalTokens;
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["today_tokens"] = double(total);
}

void BM_ClaudeColdScan(benchmark::State& state)
{
    Trees& trees = Trees::shared();
    coldScan(state, AgentLogProvider::claude, trees.claudeRoot, trees.claudeBytes);
}

void BM_CodexColdScan(benchmark::State& state)
{
    Trees& trees = Trees::shared();
    coldScan(state, AgentLogProvider::codex, trees.codexRoot, trees.codexBytes);
}

void BM_UnchangedRescan300Files(benchmark::State& state)
{
    Trees& trees = Trees::shared();
    AgentUsageCollector collector;
    const QList<AgentLogSource> sources{source(AgentLogProvider::claude, trees.smallClaudeRoot),
                                        source(AgentLogProvider::codex, trees.smallCodexRoot)};
    collector.collect(sources, QDateTime::currentDateTimeUtc());
    for (auto _ : state) {
        const AgentUsageSnapshot snapshot = collector.collect(sources, QDateTime::currentDateTimeUtc());
        benchmark::DoNotOptimize(snapshot.todayMetrics.totalTokens);
    }
    state.counters["files"] = double(collector.codexCacheSize() + collector.claudeCacheSize());
}

// The resident memory a cold scan of both large trees adds at its peak over what the process
// held before it.
void BM_ColdScanPeakMemory(benchmark::State& state)
{
    Trees& trees = Trees::shared();
    const QList<AgentLogSource> sources{source(AgentLogProvider::claude, trees.claudeRoot),
                                        source(AgentLogProvider::codex, trees.codexRoot)};
    std::int64_t above = 0;
    for (auto _ : state) {
        {
            std::ofstream reset("/proc/self/clear_refs");
            reset << "5"; // resets the peak (VmHWM) to the present resident size
        }
        const std::int64_t baseline = statusField("VmRSS:");
        {
            AgentUsageCollector collector;
            const AgentUsageSnapshot snapshot = collector.collect(sources, QDateTime::currentDateTimeUtc());
            benchmark::DoNotOptimize(snapshot.todayMetrics.totalTokens);
        }
        above = statusField("VmHWM:") - baseline;
    }
    state.counters["peak_rss_above_baseline_MB"] = double(above) / (1 << 20);
    state.counters["tree_MB"] = double(trees.claudeBytes + trees.codexBytes) / (1 << 20);
}

} // namespace

BENCHMARK(BM_ClaudeColdScan)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CodexColdScan)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_UnchangedRescan300Files)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColdScanPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
