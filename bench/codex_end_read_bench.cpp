// One large Codex rollout of an older release (token_count readings, no token_usage_record) last
// written before the week began, as a fresh start finds it: read from its end (a search of all
// its bytes for a record's type, then its last reading), against the search alone and a whole
// read of the same file. The file lies in the page cache; MORROWDIAL_BENCH_ROLLOUT_MB sets its
// size (default 256). It is written under $TMPDIR and removed at exit.

#include "AgentUsage/AgentUsageCollector.h"
#include "AgentUsage/CodexRolloutReader.h"
#include "AgentUsage/JsonLineStreamer.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace {

qint64 rolloutBytes()
{
    const char* text = std::getenv("MORROWDIAL_BENCH_ROLLOUT_MB");
    const qint64 mib = text ? std::atoll(text) : 256;
    return (mib > 0 ? mib : 256) << 20;
}

const UserCalendar calendar{QTimeZone::utc(), Qt::Monday};

// Turns as a history holds them: reasoning, a tool call, the thread's reading, the tool's output
// (1 to 6 KB of escaped code, its quotes escaped), now and then an answer.
QByteArray rollout(qint64 targetBytes)
{
    QByteArray out;
    out.reserve(targetBytes + (1 << 20));
    const QByteArray started = "2026-03-10T09:00:00.000Z";
    out += "{\"timestamp\":\"" + started + "\",\"type\":\"session_meta\",\"payload\":{\"id\":\"0199\",\"timestamp\":\""
           + started + "\",\"cwd\":\"/home/user/project\",\"originator\":\"codex_cli_rs\",\"cli_version\":\"0.46.0\","
           "\"instructions\":\"" + QByteArray(14000, 'i') + "\"}}\n";
    const auto item = [&](const QByteArray& when, const QByteArray& type, const QByteArray& payload) {
        out += "{\"timestamp\":\"" + when + "\",\"type\":\"" + type + "\",\"payload\":" + payload + "}\n";
    };
    item(started, "turn_context", "{\"turn_id\":\"turn-1\",\"cwd\":\"/home/user/project\",\"model\":\"gpt-5-codex\"}");
    const QByteArray code = R"(    if value.is_none() { return Err(\"missing\".into()); }\n)";
    std::uint64_t state = 42;
    std::int64_t total = 0;
    for (int turn = 0; out.size() < targetBytes; ++turn) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const QByteArray when = "2026-03-10T" + QByteArray::number(10 + turn % 10) + ":00:00.000Z";
        item(when, "response_item", "{\"type\":\"reasoning\",\"encrypted_content\":\"gAAAAB" + QByteArray(3000, 'x') + "\"}");
        item(when, "response_item",
             "{\"type\":\"function_call\",\"name\":\"shell\",\"arguments\":\"{\\\"command\\\":[\\\"rg\\\",\\\"total\\\"]}\","
             "\"call_id\":\"call_" + QByteArray::number(turn) + "\"}");
        const std::int64_t used = std::int64_t(state >> 50);
        total += used;
        item(when, "event_msg",
             "{\"type\":\"token_count\",\"info\":{\"total_token_usage\":{\"input_tokens\":" + QByteArray::number(total * 3 / 4)
                 + ",\"cached_input_tokens\":" + QByteArray::number(total / 2) + ",\"output_tokens\":"
                 + QByteArray::number(total / 4) + ",\"total_tokens\":" + QByteArray::number(total)
                 + "},\"last_token_usage\":{\"input_tokens\":" + QByteArray::number(used * 3 / 4)
                 + ",\"output_tokens\":" + QByteArray::number(used / 4) + ",\"total_tokens\":"
                 + QByteArray::number(used) + "}},\"rate_limits\":null}");
        item(when, "response_item",
             "{\"type\":\"function_call_output\",\"call_id\":\"call_" + QByteArray::number(turn) + "\",\"output\":\""
                 + code.repeated(20 + int(state >> 58) * 2) + "\"}");
        if (turn % 6 == 5)
            item(when, "event_msg", "{\"type\":\"agent_message\",\"message\":\"" + QByteArray(600, 'a') + "\"}");
    }
    return out;
}

struct Rollout {
    QTemporaryDir dir;
    QString sessions = dir.filePath(QStringLiteral("codex/sessions"));
    QString path = sessions + QStringLiteral("/2026/03/10/rollout-2026-03-10T09-00-00-0199.jsonl");
    qint64 bytes = 0;

    Rollout()
    {
        QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
        QFile file(path);
        const QByteArray content = rollout(rolloutBytes());
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            std::abort();
        file.close();
        bytes = content.size();
        // Last written on the 10th, at the end of its last turn.
        const struct timespec times[2] = {{1773180000, 0}, {1773180000, 0}};
        ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
    }
    static Rollout& shared()
    {
        static Rollout rollout;
        return rollout;
    }
};

// A cold scan at `now`: the collector's caches emptied first, the file in the page cache.
void scan(benchmark::State& state, const QDateTime& now)
{
    Rollout& file = Rollout::shared();
    AgentUsageCollector collector(calendar, {});
    const QList<AgentLogSource> sources{AgentLogSource{
        AgentLogProvider::codex, AgentLogLocation{file.sessions.section(QLatin1Char('/'), 0, -2), file.sessions}}};
    collector.collect(sources, now);
    std::int64_t total = 0;
    for (auto _ : state) {
        collector.clearCaches();
        total = collector.collect(sources, now).monthMetrics.totalTokens;
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * file.bytes);
    state.counters["month_tokens"] = double(total);
}

// A fresh start on the 27th: the session neither began nor was written this week, so it is read
// from its end, after the search for records.
void BM_CodexRolloutFromItsEnd(benchmark::State& state)
{
    scan(state, QDateTime(QDate(2026, 3, 27), QTime(12, 0), QTimeZone::utc()));
}

// The search of all its bytes for a record's type alone.
void BM_CodexRolloutRecordSearch(benchmark::State& state)
{
    Rollout& file = Rollout::shared();
    JsonLineStreamer streamer;
    CodexRolloutReader reader(calendar, streamer);
    const std::string path = QFile::encodeName(file.path).toStdString();
    for (auto _ : state)
        benchmark::DoNotOptimize(reader.holdsRecords(path));
    state.SetBytesProcessed(state.iterations() * file.bytes);
}

// A fresh start on its own day: every reading is needed, so it is read whole.
void BM_CodexRolloutWholeRead(benchmark::State& state)
{
    scan(state, QDateTime(QDate(2026, 3, 10), QTime(23, 0), QTimeZone::utc()));
}

} // namespace

BENCHMARK(BM_CodexRolloutFromItsEnd)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CodexRolloutRecordSearch)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CodexRolloutWholeRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
