// What a history of current-release Codex rollouts costs a collector that keeps its reads: the
// rollouts as the current release writes them (a token_usage_record beside each token_count, tool
// calls and their output, turns opened by task_started, remote compactions), in two trees of
// 1 GiB each, 1,000 rollouts of 1 MiB over this month and 100 of 10 MiB over this week:
// - BM_CodexKeptMemory: the resident memory a kept collector holds after a cold scan of a tree,
//   and the peak of that scan, above what the process held before it;
// - BM_CodexColdScanCpu: the CPU of a cold scan of a tree (run it pinned to one core);
// - BM_CodexRescanAfterOneResponse: a live rollout of 100 MiB or 1 GiB begun on Monday and written
//   on today, one response appended before each rescan by the collector that read it before:
//   each response in a turn of its own, or all of them in one long turn that began with a remote
//   compaction.
// Only the collector's public interface is used, so that the same source builds against older
// trees of the program. The trees are written under $TMPDIR and removed at exit;
// MORROWDIAL_BENCH_HISTORY_MB sets each history tree's size (default 1024).

#include "ProcessCounters.h"

#include "AgentUsage/AgentUsageCollector.h"

#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <malloc.h>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

const UserCalendar calendar{QTimeZone::utc(), Qt::Monday};

constexpr std::int64_t hourMs = 3'600'000;
constexpr std::int64_t dayMs = 24 * hourMs;
// 2026-03-01 00:00 UTC.
constexpr std::int64_t marchFirst = 1772323200000;

std::int64_t historyBytes()
{
    const char* text = std::getenv("MORROWDIAL_BENCH_HISTORY_MB");
    const std::int64_t mib = text ? std::atoll(text) : 1024;
    return (mib > 0 ? mib : 1024) << 20;
}

QByteArray stamp(std::int64_t ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(Qt::ISODateWithMs).toLatin1();
}

QByteArray number(std::int64_t value) { return QByteArray::number(qlonglong(value)); }

struct Usage {
    std::int64_t input = 0;
    std::int64_t cached = 0;
    std::int64_t output = 0;
    std::int64_t reasoning = 0;
    std::int64_t total() const { return input + output; }
    Usage& operator+=(const Usage& other)
    {
        input += other.input;
        cached += other.cached;
        output += other.output;
        reasoning += other.reasoning;
        return *this;
    }
    QByteArray json() const
    {
        return "{\"input_tokens\":" + number(input) + ",\"cached_input_tokens\":" + number(cached)
               + ",\"cache_write_input_tokens\":0,\"output_tokens\":" + number(output)
               + ",\"reasoning_output_tokens\":" + number(reasoning) + ",\"total_tokens\":" + number(total()) + "}";
    }
};

// A rollout as the current release writes it, line by line, shaped and sized like the recordings
// of release 0.177.3: a tool call is its function_call, the response's token_usage_record, the
// command's item_completed, its output (1 to 6 KB of escaped code) and the token_count; a turn
// ends in an answer; a remote compaction is the request's record, the compacted history, the
// context written again and a token_count whose totals leave the request out. Each line is made
// in a statement of its own: the order in which the operands of one expression are evaluated is
// unspecified, and the lines count the turns, the responses and their ordinals.
class CurrentRollout {
public:
    explicit CurrentRollout(QByteArray threadId) : m_thread(std::move(threadId)) {}

    QByteArray head(std::int64_t at)
    {
        return line(at, "session_meta",
                    "{\"account_scoped\":true,\"session_id\":\"" + m_thread + "\",\"id\":\"" + m_thread
                        + "\",\"timestamp\":\"" + stamp(at)
                        + "\",\"cwd\":\"/home/user/project\",\"originator\":\"codex_exec\",\"cli_version\":\"0.177.3\","
                          "\"source\":\"exec\",\"thread_source\":\"user\",\"model_provider\":\"openai\","
                          "\"base_instructions\":{\"text\":\"" + QByteArray(20000, 'i') + "\"}}");
    }
    QByteArray turnStart(std::int64_t at)
    {
        QByteArray out = taskStarted(at);
        out += turnContext(at);
        out += userMessage(at);
        return out;
    }
    // A turn's task_started alone: a compaction may come before its turn_context.
    QByteArray taskStarted(std::int64_t at)
    {
        ++m_turns;
        m_turnUsage = {};
        const QByteArray id = turnId();
        return line(at, "event_msg",
                    "{\"type\":\"task_started\",\"turn_attribution\":{\"turn_id\":\"" + id
                        + "\",\"turn_trigger\":\"exec\",\"parent_turn_id\":null,\"initiating_agent_path\":null,"
                          "\"root_turn_id\":\"" + id + "\"},\"turn_id\":\"" + id + "\",\"root_turn_id\":\"" + id
                        + "\",\"started_at\":" + number(at / 1000)
                        + ",\"model_context_window\":258400,\"collaboration_mode_kind\":\"default\"}");
    }
    // The user's message that opens a turn's work.
    QByteArray userMessage(std::int64_t at)
    {
        const QByteArray id = turnId();
        QByteArray out = line(at, "response_item",
                              "{\"type\":\"message\",\"id\":\"msg_" + id + "-u\",\"role\":\"user\",\"content\":[{\"type\":"
                              "\"input_text\",\"text\":\"" + QByteArray(220, 'p') + "\"}],\"internal_chat_message_metadata_"
                              "passthrough\":{\"turn_id\":\"" + id + "\",\"content_item_kinds\":[\"user.text\"]}}");
        out += line(at, "event_msg",
                    "{\"type\":\"item_completed\",\"thread_id\":\"" + m_thread + "\",\"turn_id\":\"" + id
                        + "\",\"item\":{\"type\":\"UserMessage\",\"content\":[{\"type\":\"text\",\"text\":\""
                        + QByteArray(120, 'p') + "\"}]},\"started_at_ms\":" + number(at) + "}");
        return out;
    }
    // A response that ends in a tool call, its output of about `outputBytes`.
    QByteArray toolCall(std::int64_t at, int outputBytes)
    {
        static const QByteArray code = R"(    if value.is_none() { return Err(\"missing\".into()); }\n)";
        const Usage usage = nextUsage();
        const QByteArray call = "call_" + number(m_responses);
        QByteArray out = line(at, "response_item",
                              "{\"type\":\"function_call\",\"status\":\"completed\",\"id\":\"fc_" + number(m_responses)
                                  + "\",\"name\":\"exec_command\",\"arguments\":\"{\\\"cmd\\\": \\\"rg -n total src\\\"}\","
                                    "\"call_id\":\"" + call + "\",\"internal_chat_message_metadata_passthrough\":{\"turn_id\":\""
                                  + turnId() + "\"}}");
        out += record(at, usage, true);
        out += line(at + 300, "event_msg",
                    "{\"type\":\"item_completed\",\"thread_id\":\"" + m_thread + "\",\"turn_id\":\"" + turnId()
                        + "\",\"item\":{\"type\":\"CommandExecution\",\"id\":\"" + call
                        + "\",\"process_id\":\"15935\",\"command\":[\"/bin/bash\",\"-lc\",\"rg -n total src\"],"
                          "\"cwd\":\"file:///home/user/project\",\"status\":\"completed\",\"exit_code\":0,"
                          "\"aggregated_output\":\"" + QByteArray(160, 'o') + "\"},\"started_at_ms\":" + number(at)
                        + ",\"completed_at_ms\":" + number(at + 300) + "}");
        out += line(at + 320, "response_item",
                    "{\"type\":\"function_call_output\",\"id\":\"fco_" + number(m_responses) + "\",\"call_id\":\"" + call
                        + "\",\"output\":\"" + code.repeated(std::max(1, outputBytes / int(code.size())))
                        + "\",\"internal_chat_message_metadata_passthrough\":{\"turn_id\":\"" + turnId() + "\"}}");
        out += reading(at + 330, usage);
        return out;
    }
    // The turn's answer and its end.
    QByteArray answer(std::int64_t at)
    {
        const Usage usage = nextUsage();
        QByteArray out = line(at, "event_msg",
                              "{\"type\":\"item_completed\",\"thread_id\":\"" + m_thread + "\",\"turn_id\":\"" + turnId()
                                  + "\",\"item\":{\"type\":\"AgentMessage\",\"id\":\"msg_" + number(m_responses)
                                  + "\",\"content\":[{\"type\":\"Text\",\"text\":\"" + QByteArray(300, 'a') + "\"}]}}");
        out += line(at, "response_item",
                    "{\"type\":\"message\",\"status\":\"completed\",\"id\":\"msg_" + number(m_responses)
                        + "\",\"role\":\"assistant\",\"content\":[{\"type\":\"output_text\",\"text\":\"" + QByteArray(300, 'a')
                        + "\",\"annotations\":[]}],\"internal_chat_message_metadata_passthrough\":{\"turn_id\":\""
                        + turnId() + "\"}}");
        out += record(at, usage, true);
        out += reading(at + 2, usage);
        out += line(at + 10, "event_msg",
                    "{\"type\":\"task_complete\",\"turn_id\":\"" + turnId() + "\",\"last_agent_message\":\""
                        + QByteArray(120, 'a') + "\",\"duration_ms\":1301}");
        return out;
    }
    // A compaction the service ran: its request counts in the thread's totals that the records
    // write, and not in those the token_count lines write.
    QByteArray remoteCompaction(std::int64_t at)
    {
        const Usage usage = nextUsage();
        QByteArray out = record(at, usage, false);
        out += line(at + 60, "compacted",
                    "{\"message\":\"\",\"replacement_history\":[{\"type\":\"message\",\"role\":\"developer\",\"content\":"
                    "[{\"type\":\"input_text\",\"text\":\"" + QByteArray(5000, 'x') + "\"}]}],\"window_number\":2}");
        out += line(at + 61, "world_state", "{\"full\":true,\"state\":{\"text\":\"" + QByteArray(1700, 'w') + "\"}}");
        out += turnContext(at + 62);
        out += line(at + 63, "event_msg",
                    "{\"type\":\"thread_settings_applied\",\"thread_id\":\"" + m_thread + "\",\"thread_settings\":{\"model\":"
                    "\"gpt-5.2\",\"text\":\"" + QByteArray(580, 's') + "\"}}");
        const Usage context{0, 0, 0, 0};
        out += line(at + 300, "event_msg",
                    "{\"type\":\"token_count\",\"info\":{\"total_token_usage\":" + m_readings.json()
                        + ",\"last_token_usage\":" + context.json().replace("\"total_tokens\":0", "\"total_tokens\":5566")
                        + ",\"last_usage_includes_reasoning\":true,\"model_context_window\":258400},\"rate_limits\":null}");
        return out;
    }

private:
    QByteArray turnId() const { return m_thread.left(8) + "-turn-" + number(m_turns); }
    QByteArray turnContext(std::int64_t at)
    {
        return line(at, "turn_context",
                    "{\"turn_id\":\"" + turnId() + "\",\"root_turn_id\":\"" + turnId()
                        + "\",\"disabled_plugin_ids\":[],\"cwd\":\"/home/user/project\",\"approval_policy\":\"never\","
                          "\"approvals_reviewer\":\"user\",\"permission_profile\":{\"type\":\"disabled\"},\"model\":"
                          "\"gpt-5.2\",\"multi_agent_version\":\"v1\",\"realtime_active\":false,\"summary\":\"none\","
                          "\"sandbox_policy\":{\"type\":\"danger-full-access\"}}");
    }
    Usage nextUsage()
    {
        ++m_responses;
        Usage usage;
        usage.input = 9000 + (m_responses * 7919) % 4000;
        usage.cached = usage.input / 2;
        usage.output = 300 + (m_responses * 104729) % 900;
        usage.reasoning = usage.output / 3;
        return usage;
    }
    QByteArray record(std::int64_t at, const Usage& usage, bool read)
    {
        m_turnUsage += usage;
        m_threadUsage += usage;
        if (read)
            m_readings += usage;
        return line(at, "token_usage_record",
                    "{\"thread_id\":\"" + m_thread + "\",\"turn_id\":\"" + turnId() + "\",\"session_id\":\"" + m_thread
                        + "\",\"root_turn_id\":\"" + turnId() + "\",\"response_id\":\"resp_" + m_thread.left(8) + "_"
                        + number(m_responses) + "\",\"model\":\"gpt-5.2\",\"usage\":" + usage.json()
                        + ",\"turn_token_usage\":" + m_turnUsage.json() + ",\"thread_token_usage\":" + m_threadUsage.json()
                        + "}");
    }
    QByteArray reading(std::int64_t at, const Usage& usage)
    {
        return line(at, "event_msg",
                    "{\"type\":\"token_count\",\"info\":{\"total_token_usage\":" + m_readings.json()
                        + ",\"last_token_usage\":" + usage.json()
                        + ",\"last_usage_includes_reasoning\":false,\"model_context_window\":258400},\"rate_limits\":"
                          "{\"limit_id\":\"codex\",\"primary\":{\"used_percent\":12.0,\"window_minutes\":300,"
                          "\"resets_at\":1773800000},\"secondary\":{\"used_percent\":40.0,\"window_minutes\":10080,"
                          "\"resets_at\":1774000000},\"credits\":null}}");
    }
    QByteArray line(std::int64_t at, const char* type, const QByteArray& payload)
    {
        return "{\"timestamp\":\"" + stamp(at) + "\",\"ordinal\":" + number(m_ordinal++) + ",\"type\":\"" + type
               + "\",\"payload\":" + payload + "}\n";
    }

    QByteArray m_thread;
    std::int64_t m_ordinal = 0;
    std::int64_t m_turns = 0;
    std::int64_t m_responses = 0;
    Usage m_turnUsage;
    Usage m_threadUsage;
    Usage m_readings;
};

QByteArray threadId(const char* kind, int index)
{
    return "019d" + QByteArray(kind) + QByteArray::number(index).rightJustified(6, '0') + "-0000-7000-8000-000000000000";
}

QString rolloutPath(const QString& sessions, std::int64_t started, const QByteArray& thread)
{
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(started, QTimeZone::utc());
    return sessions + at.toString(QStringLiteral("/yyyy/MM/dd/'rollout-'yyyy-MM-dd'T'hh-mm-ss-"))
           + QString::fromLatin1(thread) + QStringLiteral(".jsonl");
}

void write(const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(mode) || file.write(bytes) != bytes.size())
        std::abort();
}

void setModified(const QString& path, std::int64_t ms)
{
    const struct timespec times[2] = {{ms / 1000, (ms % 1000) * 1'000'000}, {ms / 1000, (ms % 1000) * 1'000'000}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

// Turns of one to eight tool calls and an answer, a response every `stepMs` from `started`, until
// the rollout holds `target` bytes; returns the time of its last line.
std::int64_t writeHistory(const QString& path, CurrentRollout& rollout, std::int64_t started, std::int64_t target,
                          std::int64_t stepMs)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        std::abort();
    std::int64_t written = 0;
    const auto put = [&](const QByteArray& bytes) {
        if (file.write(bytes) != bytes.size())
            std::abort();
        written += bytes.size();
    };
    std::int64_t at = started;
    put(rollout.head(at));
    for (int turn = 0; written < target; ++turn) {
        put(rollout.turnStart(at += stepMs / 4));
        for (int call = 0; call < 1 + (turn * 5) % 8 && written < target; ++call)
            put(rollout.toolCall(at += stepMs, 1000 + (turn * 37 + call * 1009) % 5000));
        put(rollout.answer(at += stepMs));
    }
    return at + 10;
}

// A tree of `files` rollouts of `bytes` each, begun between `from` and `to` (ms), as a history
// of the current release leaves them.
struct HistoryTree {
    QTemporaryDir dir;
    QString root = dir.filePath(QStringLiteral("codex"));
    QString sessions = root + QStringLiteral("/sessions");
    std::int64_t bytes = 0;

    HistoryTree(int files, std::int64_t fileBytes, std::int64_t from, std::int64_t to)
    {
        for (int i = 0; i < files; ++i) {
            const std::int64_t started = from + (to - from) * i / files;
            const QByteArray thread = threadId("h", i);
            CurrentRollout rollout(thread);
            const QString path = rolloutPath(sessions, started, thread);
            setModified(path, writeHistory(path, rollout, started, fileBytes, 20000));
            bytes += QFileInfo(path).size();
        }
    }
    QList<AgentLogSource> sources() const
    {
        return {AgentLogSource{AgentLogProvider::codex, AgentLogLocation{root, sessions}}};
    }
};

// Saturday 2026-03-28, 23:00 UTC: this month from the 1st, this week from Monday the 23rd.
const QDateTime saturdayNight = QDateTime::fromMSecsSinceEpoch(marchFirst + 27 * dayMs + 23 * hourMs, QTimeZone::utc());

// `files` rollouts of MORROWDIAL_BENCH_HISTORY_MB in all: 1,000 (of 1 MiB at the default size)
// begun over this month, or 100 (of 10 MiB) begun over this week.
HistoryTree& historyTree(int files)
{
    static std::map<int, std::unique_ptr<HistoryTree>> made;
    std::unique_ptr<HistoryTree>& tree = made[files];
    if (!tree) {
        const std::int64_t from = files >= 1000 ? marchFirst + 8 * hourMs : marchFirst + 22 * dayMs + 8 * hourMs;
        tree = std::make_unique<HistoryTree>(files, historyBytes() / files, from, marchFirst + 27 * dayMs + 8 * hourMs);
    }
    return *tree;
}

constexpr double mb = 1e6;

// The resident memory a collector holds after a cold scan of a history tree, kept for the next
// scan, and the peak of that scan, each above the resident size before the collector was made.
// `kept_trimmed_MB`: the same once the allocator gave back what it held free.
void BM_CodexKeptMemory(benchmark::State& state)
{
    HistoryTree& tree = historyTree(int(state.range(0)));
    std::int64_t kept = 0;
    std::int64_t trimmed = 0;
    std::int64_t peak = 0;
    std::int64_t month = 0;
    for (auto _ : state) {
        ::malloc_trim(0);
        resetResidentPeak();
        const std::int64_t baseline = statusField("VmRSS:");
        auto collector = std::make_unique<AgentUsageCollector>(calendar, AgentUsageAdapterList{});
        month = collector->collect(tree.sources(), saturdayNight).monthMetrics.totalTokens;
        kept = statusField("VmRSS:") - baseline;
        peak = statusField("VmHWM:") - baseline;
        ::malloc_trim(0);
        trimmed = statusField("VmRSS:") - baseline;
        // Still kept: the next scan of the same files reads nothing.
        benchmark::DoNotOptimize(collector->collect(tree.sources(), saturdayNight).monthMetrics.totalTokens);
        state.PauseTiming();
        collector.reset();
        state.ResumeTiming();
    }
    state.counters["kept_MB"] = double(kept) / mb;
    state.counters["kept_trimmed_MB"] = double(trimmed) / mb;
    state.counters["peak_MB"] = double(peak) / mb;
    state.counters["tree_MB"] = double(tree.bytes) / mb;
    state.counters["month_tokens"] = double(month);
}

// A cold scan of a history tree by a new collector, as a program that just started makes it: the
// heap that earlier work freed is given back first, so that the scan pays for the memory it
// touches. The collector's making and its end are not timed.
void BM_CodexColdScanCpu(benchmark::State& state)
{
    HistoryTree& tree = historyTree(int(state.range(0)));
    std::int64_t month = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ::malloc_trim(0);
        auto collector = std::make_unique<AgentUsageCollector>(calendar, AgentUsageAdapterList{});
        state.ResumeTiming();
        month = collector->collect(tree.sources(), saturdayNight).monthMetrics.totalTokens;
        benchmark::DoNotOptimize(month);
        state.PauseTiming();
        collector.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * tree.bytes);
    state.counters["month_tokens"] = double(month);
}

// Monday 2026-03-09, 08:00 UTC: the live rollout began; it is written on on Wednesday the 11th.
constexpr std::int64_t mondayMorning = marchFirst + 8 * dayMs + 8 * hourMs;
constexpr std::int64_t wednesdayMorning = mondayMorning + 2 * dayMs;
const QDateTime wednesdayEvening = QDateTime::fromMSecsSinceEpoch(wednesdayMorning + 10 * hourMs, QTimeZone::utc());

// A live rollout of `target` bytes. Ordinary: turns of tool calls, and each response written on
// today is a turn of its own. Compacted: after 1 MiB of ordinary turns, one long turn (an
// autonomous task) that began with a remote compaction, every response in it, those written on
// today too.
struct LiveRollout {
    QTemporaryDir dir;
    QString root = dir.filePath(QStringLiteral("codex"));
    QString sessions = root + QStringLiteral("/sessions");
    QByteArray thread = threadId("l", 0);
    CurrentRollout rollout{thread};
    QString path = rolloutPath(sessions, mondayMorning, thread);
    bool longTurn;
    std::int64_t at = wednesdayMorning;

    LiveRollout(std::int64_t target, bool compactedLongTurn) : longTurn(compactedLongTurn)
    {
        // Its history lies within Monday and Tuesday, about 6 KB a response.
        const std::int64_t step = std::max<std::int64_t>(100, 40 * hourMs / std::max<std::int64_t>(1, target / 7000));
        if (!longTurn) {
            setModified(path, writeHistory(path, rollout, mondayMorning, target, step));
            return;
        }
        // The task's turn follows a few ordinary turns; the service compacted their context at
        // its start.
        std::int64_t when = writeHistory(path, rollout, mondayMorning, 1 << 20, step);
        QByteArray bytes = rollout.taskStarted(when += 5000);
        bytes += rollout.remoteCompaction(when += 5000);
        bytes += rollout.userMessage(when += 1000);
        when += 10000;
        write(path, bytes, QIODevice::Append);
        for (int call = 0; QFileInfo(path).size() < target;) {
            bytes.clear();
            while (bytes.size() < (8 << 20)) {
                bytes += rollout.toolCall(when += step, 1000 + (call * 1009) % 5000);
                ++call;
            }
            write(path, bytes, QIODevice::Append);
        }
        setModified(path, when + 400);
    }
    // One response written on, as Codex writes it.
    void grow()
    {
        at += 60000;
        QByteArray bytes = longTurn ? rollout.toolCall(at, 3000) : rollout.turnStart(at);
        if (!longTurn)
            bytes += rollout.answer(at + 20000);
        write(path, bytes, QIODevice::Append);
        setModified(path, at + 30000);
    }
    QList<AgentLogSource> sources() const
    {
        return {AgentLogSource{AgentLogProvider::codex, AgentLogLocation{root, sessions}}};
    }
};

double threadCpuMs()
{
    struct timespec now;
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// A rescan after each response written on a live rollout of range(0) MiB, by a collector that
// read it before; range(1): the responses lie in one long turn after a remote compaction.
// In this thread's CPU time (on a busy machine the wall time also holds the waits for a core):
// `first_cpu_ms`, the first rescan after the collector's cold scan, and `later_slowest_cpu_ms`,
// the longest of the others; `slowest_ms`: the longest in wall time. `kept_trimmed_MB`: what the
// collector held after its cold scan, once the allocator gave back what it held free.
void BM_CodexRescanAfterOneResponse(benchmark::State& state)
{
    // Made once per shape: the repetitions go on writing the same rollout.
    static std::map<std::pair<std::int64_t, std::int64_t>, std::unique_ptr<LiveRollout>> made;
    std::unique_ptr<LiveRollout>& kept = made[{state.range(0), state.range(1)}];
    if (!kept)
        kept = std::make_unique<LiveRollout>(state.range(0) << 20, state.range(1) != 0);
    LiveRollout& live = *kept;
    ::malloc_trim(0);
    const std::int64_t baseline = statusField("VmRSS:");
    AgentUsageCollector collector(calendar, {});
    collector.collect(live.sources(), wednesdayEvening);
    ::malloc_trim(0);
    const std::int64_t held = statusField("VmRSS:") - baseline;
    std::int64_t read = 0;
    std::int64_t today = 0;
    double slowest = 0;
    double firstCpu = -1;
    double laterSlowestCpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        live.grow();
        const std::int64_t before = bytesReadSoFar();
        const auto started = std::chrono::steady_clock::now();
        const double startedCpu = threadCpuMs();
        state.ResumeTiming();
        today = collector.collect(live.sources(), wednesdayEvening).todayMetrics.totalTokens;
        benchmark::DoNotOptimize(today);
        state.PauseTiming();
        slowest = std::max(slowest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
        const double cpu = threadCpuMs() - startedCpu;
        if (firstCpu < 0)
            firstCpu = cpu;
        else
            laterSlowestCpu = std::max(laterSlowestCpu, cpu);
        read += bytesReadSoFar() - before;
        state.ResumeTiming();
    }
    state.counters["bytes_read_per_rescan"] = double(read) / double(state.iterations());
    state.counters["slowest_ms"] = slowest;
    state.counters["first_cpu_ms"] = firstCpu;
    state.counters["later_slowest_cpu_ms"] = laterSlowestCpu;
    state.counters["kept_trimmed_MB"] = double(held) / mb;
    state.counters["today_tokens"] = double(today);
}

} // namespace

BENCHMARK(BM_CodexKeptMemory)->Arg(1000)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CodexColdScanCpu)->Arg(1000)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_CodexRescanAfterOneResponse)
    ->Args({100, 0})
    ->Args({1024, 0})
    ->Args({100, 1})
    ->Args({1024, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3);

BENCHMARK_MAIN();
