// One large Codex rollout of an older release (token_count readings, no token_usage_record) last
// written before the week began, as a fresh start finds it: read from its end (a search of all
// its bytes for a record's type, then its last reading), against the search alone and a whole
// read of the same file. The file lies in the page cache; MORROWDIAL_BENCH_ROLLOUT_MB sets its
// size (default 256). It is written under $TMPDIR and removed at exit.
//
// Then what a live session costs a scan that keeps its reads: a rollout of a current release
// (records, tool output) of 100 MiB and of 1 GiB, begun earlier in the week and resumed today,
// gaining one response before each rescan; and a week of rollouts (1 GB) whose mode changes
// before each rescan. The bytes each rescan reads are counted from /proc/self/io.

#include "ProcessCounters.h"

#include "AgentUsage/AgentUsageCollector.h"
#include "AgentUsage/CodexRolloutReader.h"
#include "AgentUsage/JsonLineStreamer.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <map>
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

QByteArray usageObject(std::int64_t input, std::int64_t cached, std::int64_t output)
{
    return "{\"input_tokens\":" + QByteArray::number(input) + ",\"cached_input_tokens\":" + QByteArray::number(cached)
           + ",\"output_tokens\":" + QByteArray::number(output) + ",\"reasoning_output_tokens\":0,\"total_tokens\":"
           + QByteArray::number(input + output) + "}";
}

// A current release's rollout, written as it goes: turns of responses, each a record and its
// reading, with a tool call's output between.
class LiveWriter {
public:
    explicit LiveWriter(const QByteArray& threadId) : m_thread(threadId) {}

    QByteArray head(const QByteArray& when) const
    {
        return "{\"timestamp\":\"" + when + "\",\"type\":\"session_meta\",\"payload\":{\"id\":\"" + m_thread
               + "\",\"timestamp\":\"" + when + "\",\"cwd\":\"/home/user/project\",\"originator\":\"codex_cli_rs\","
               "\"cli_version\":\"0.177.3\",\"instructions\":\"" + QByteArray(14000, 'i') + "\"}}\n";
    }
    // A turn's opening and one response (turn_context, record, reading): about 1 KiB.
    QByteArray turnAndResponse(const QByteArray& when)
    {
        ++m_turn;
        QByteArray out = line(when, "turn_context",
                              "{\"turn_id\":\"" + turnId() + "\",\"cwd\":\"/home/user/project\",\"model\":\"gpt-5.1-codex\"}");
        return out + response(when);
    }
    QByteArray response(const QByteArray& when)
    {
        ++m_responses;
        const std::int64_t input = 9000 + (m_responses * 7919) % 4000;
        const std::int64_t cached = input / 2;
        const std::int64_t output = 300 + (m_responses * 104729) % 900;
        m_input += input;
        m_cached += cached;
        m_output += output;
        QByteArray out = line(when, "token_usage_record",
                              "{\"thread_id\":\"" + m_thread + "\",\"turn_id\":\"" + turnId() + "\",\"session_id\":\""
                                  + m_thread + "\",\"response_id\":\"resp_" + QByteArray::number(m_responses)
                                  + "\",\"usage\":" + usageObject(input, cached, output)
                                  + ",\"thread_token_usage\":" + usageObject(m_input, m_cached, m_output) + "}");
        out += line(when, "event_msg",
                    "{\"type\":\"token_count\",\"info\":{\"total_token_usage\":" + usageObject(m_input, m_cached, m_output)
                        + ",\"last_token_usage\":" + usageObject(input, cached, output)
                        + ",\"model_context_window\":258400},\"rate_limits\":null}");
        return out;
    }
    // A tool call and its output of `bytes`.
    QByteArray toolCall(const QByteArray& when, int bytes) const
    {
        static const QByteArray code = R"(    if value.is_none() { return Err(\"missing\".into()); }\n)";
        return line(when, "response_item",
                    "{\"type\":\"function_call\",\"name\":\"shell\",\"arguments\":\"{\\\"command\\\":[\\\"rg\\\"]}\","
                    "\"call_id\":\"call_" + QByteArray::number(m_responses) + "\"}")
               + line(when, "response_item",
                      "{\"type\":\"function_call_output\",\"call_id\":\"call_" + QByteArray::number(m_responses)
                          + "\",\"output\":\"" + code.repeated(std::max(1, bytes / int(code.size()))) + "\"}");
    }

private:
    QByteArray turnId() const { return "turn-" + QByteArray::number(m_turn); }
    static QByteArray line(const QByteArray& when, const char* type, const QByteArray& payload)
    {
        return "{\"timestamp\":\"" + when + "\",\"type\":\"" + type + "\",\"payload\":" + payload + "}\n";
    }

    QByteArray m_thread;
    int m_turn = 0;
    std::int64_t m_responses = 0;
    std::int64_t m_input = 0;
    std::int64_t m_cached = 0;
    std::int64_t m_output = 0;
};

void setModified(const QString& path, std::time_t seconds)
{
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

// Monday 2026-03-09 (UTC): the live session began; it is resumed on Wednesday the 11th.
constexpr std::time_t mondayNoon = 1773057600;
constexpr std::time_t wednesdayNoon = mondayNoon + 2 * 86400;
const QDateTime wednesdayEvening = QDateTime(QDate(2026, 3, 11), QTime(18, 0), QTimeZone::utc());

struct LiveRollout {
    QTemporaryDir dir;
    QString sessions = dir.filePath(QStringLiteral("codex/sessions"));
    QString path = sessions + QStringLiteral("/2026/03/09/rollout-2026-03-09T12-00-00-0199live.jsonl");
    LiveWriter writer{"0199live"};
    int responses = 0;

    explicit LiveRollout(qint64 targetBytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            std::abort();
        qint64 written = 0;
        const auto put = [&](const QByteArray& bytes) {
            if (file.write(bytes) != bytes.size())
                std::abort();
            written += bytes.size();
        };
        put(writer.head("2026-03-09T12:00:00.000Z"));
        for (int turn = 0; written < targetBytes; ++turn) {
            const QByteArray when = "2026-03-09T" + QByteArray::number(12 + turn % 10) + ":00:00.000Z";
            put(writer.turnAndResponse(when));
            for (int k = 0; k < 4; ++k) {
                put(writer.toolCall(when, 1000 + (turn * 37 + k * 1009) % 5000));
                put(writer.response(when));
            }
        }
        file.close();
        setModified(path, mondayNoon + 3600);
    }
    // One response of today's turn appended, as Codex writes it.
    void grow()
    {
        QFile file(path);
        if (!file.open(QIODevice::Append))
            std::abort();
        const QByteArray when = "2026-03-11T" + QByteArray::number(10 + responses % 8) + ":00:00.000Z";
        file.write(writer.turnAndResponse(when));
        file.close();
        ++responses;
        setModified(path, wednesdayNoon + responses);
    }
};

// A rescan after each response appended to a live rollout of range(0) MiB, by a collector that
// read it before.
void BM_CodexLiveRolloutRescan(benchmark::State& state)
{
    // Made once per size: the repetitions go on growing the same file.
    static std::map<std::int64_t, std::unique_ptr<LiveRollout>> made;
    std::unique_ptr<LiveRollout>& kept = made[state.range(0)];
    if (!kept)
        kept = std::make_unique<LiveRollout>(state.range(0) << 20);
    LiveRollout& live = *kept;
    AgentUsageCollector collector(calendar, {});
    const QList<AgentLogSource> sources{AgentLogSource{
        AgentLogProvider::codex, AgentLogLocation{live.sessions.section(QLatin1Char('/'), 0, -2), live.sessions}}};
    collector.collect(sources, wednesdayEvening);
    std::int64_t read = 0;
    std::int64_t total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        live.grow();
        const std::int64_t before = bytesReadSoFar();
        state.ResumeTiming();
        total = collector.collect(sources, wednesdayEvening).todayMetrics.totalTokens;
        benchmark::DoNotOptimize(total);
        state.PauseTiming();
        read += bytesReadSoFar() - before;
        state.ResumeTiming();
    }
    state.counters["bytes_read_per_rescan"] = double(read) / double(state.iterations());
    state.counters["today_tokens"] = double(total);
}

// This week's rollouts, 1 MiB each, 1 GB in all (MORROWDIAL_BENCH_WEEK_FILES files), whose mode
// changes before each rescan.
struct Week {
    QTemporaryDir dir;
    QString sessions = dir.filePath(QStringLiteral("codex/sessions"));
    std::vector<QString> paths;
    qint64 bytes = 0;

    Week()
    {
        const char* text = std::getenv("MORROWDIAL_BENCH_WEEK_FILES");
        const int count = text && std::atoi(text) > 0 ? std::atoi(text) : 1000;
        for (int i = 0; i < count; ++i) {
            const int day = 9 + i % 3;
            const QByteArray id = "0199w" + QByteArray::number(i);
            const QString path = sessions + QStringLiteral("/2026/03/%1/rollout-2026-03-%1T09-00-00-").arg(day, 2, 10, QLatin1Char('0'))
                                 + QString::fromLatin1(id) + QStringLiteral(".jsonl");
            QDir().mkpath(QFileInfo(path).path());
            LiveWriter writer(id);
            const QByteArray when = "2026-03-" + QByteArray::number(day).rightJustified(2, '0') + "T09:00:00.000Z";
            QByteArray content = writer.head(when);
            while (content.size() < (1 << 20)) {
                content += writer.turnAndResponse(when);
                content += writer.toolCall(when, 4000);
                content += writer.response(when);
            }
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
                std::abort();
            file.close();
            setModified(path, mondayNoon + (day - 9) * 86400 + 3600);
            paths.push_back(path);
            bytes += content.size();
        }
    }
};

void BM_CodexChmodRescan(benchmark::State& state)
{
    Week week;
    AgentUsageCollector collector(calendar, {});
    const QList<AgentLogSource> sources{AgentLogSource{
        AgentLogProvider::codex, AgentLogLocation{week.sessions.section(QLatin1Char('/'), 0, -2), week.sessions}}};
    collector.collect(sources, wednesdayEvening);
    std::int64_t read = 0;
    std::int64_t total = 0;
    bool readable = false;
    for (auto _ : state) {
        state.PauseTiming();
        for (const QString& path : week.paths)
            ::chmod(QFile::encodeName(path).constData(), readable ? 0644 : 0600);
        readable = !readable;
        const std::int64_t before = bytesReadSoFar();
        state.ResumeTiming();
        total = collector.collect(sources, wednesdayEvening).weekMetrics.totalTokens;
        benchmark::DoNotOptimize(total);
        state.PauseTiming();
        read += bytesReadSoFar() - before;
        state.ResumeTiming();
    }
    state.counters["bytes_read_per_rescan"] = double(read) / double(state.iterations());
    state.counters["week_bytes"] = double(week.bytes);
    state.counters["week_tokens"] = double(total);
}

} // namespace

BENCHMARK(BM_CodexLiveRolloutRescan)->Arg(100)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5);
BENCHMARK(BM_CodexChmodRescan)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CodexRolloutFromItsEnd)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CodexRolloutRecordSearch)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CodexRolloutWholeRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
