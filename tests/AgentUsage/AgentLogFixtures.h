#pragma once

// Builders for agent log lines and the calendar the collector tests share.

#include "Core/AgentActivitySession.h"
#include "Core/AgentTokenMetrics.h"
#include "Core/AgentUsageBucket.h"
#include "Core/AgentUsageSnapshot.h"
#include "Core/Clock.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDateTime>
#include <QTimeZone>

#include <QList>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

inline void PrintTo(const AgentTokenMetrics& m, std::ostream* os)
{
    *os << "{total " << m.totalTokens << ", input " << m.inputTokens << ", output " << m.outputTokens << ", cached "
        << m.cachedTokens << ", sessions " << m.sessionCount << "}";
}

namespace AgentLogFixtures {

// A zone without daylight saving, so that hand-computed bucket indices are plain.
inline UserCalendar shanghai() { return UserCalendar{QTimeZone("Asia/Shanghai"), Qt::Monday}; }

// "2026-03-18T09:30:00+08:00" and the like, to a UTC date.
inline QDateTime at(const char* iso) { return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs).toUTC(); }

inline QByteArray iso(const QDateTime& date) { return date.toUTC().toString(Qt::ISODateWithMs).toUtf8(); }

// The buckets' token totals, in order.
inline std::vector<std::int64_t> totals(const QList<AgentUsageBucket>& buckets)
{
    std::vector<std::int64_t> result;
    for (const AgentUsageBucket& bucket : buckets)
        result.push_back(bucket.metrics.totalTokens);
    return result;
}

struct CodexTotals {
    std::int64_t total = 0;
    std::int64_t input = 0;
    std::int64_t cached = 0;
    std::int64_t output = 0;
};

// A Codex token record; `rateLimits` is the raw JSON of "rate_limits", empty to leave it out.
inline QByteArray codexTokenLine(const QDateTime& when, CodexTotals totals, const QByteArray& rateLimits = {})
{
    QByteArray line = "{\"timestamp\":\"" + iso(when) + "\",\"type\":\"event_msg\",\"payload\":{\"type\":\"token_count\","
                      "\"info\":{\"total_token_usage\":{\"input_tokens\":" + QByteArray::number(totals.input)
                      + ",\"cached_input_tokens\":" + QByteArray::number(totals.cached) + ",\"output_tokens\":"
                      + QByteArray::number(totals.output) + ",\"total_tokens\":" + QByteArray::number(totals.total)
                      + "},\"last_token_usage\":{\"total_tokens\":1}}";
    if (!rateLimits.isEmpty())
        line += ",\"rate_limits\":" + rateLimits;
    return line + "}}\n";
}

inline QByteArray codexWindow(const char* name, double usedPercent, int minutes, std::int64_t resetsAt)
{
    return QByteArray("\"") + name + "\":{\"used_percent\":" + QByteArray::number(usedPercent)
           + ",\"window_minutes\":" + QByteArray::number(minutes) + ",\"resets_at\":" + QByteArray::number(resetsAt) + "}";
}

// The first line of a Codex rollout. `lineage` is raw JSON members added to the payload, such
// as "\"forked_from_id\":\"...\"", empty for a session of its own.
inline QByteArray codexSessionMeta(const QDateTime& when, const QByteArray& id, const QByteArray& lineage = {},
                                   const QByteArray& cliVersion = "0.46.0")
{
    QByteArray payload = "\"id\":\"" + id + "\",\"timestamp\":\"" + iso(when)
                         + "\",\"cwd\":\"/home/u/proj\",\"originator\":\"codex_cli_rs\",\"cli_version\":\"" + cliVersion
                         + "\"";
    if (!lineage.isEmpty())
        payload += "," + lineage;
    return "{\"timestamp\":\"" + iso(when) + "\",\"type\":\"session_meta\",\"payload\":{" + payload
           + ",\"instructions\":null}}\n";
}

// What a scan shows of Codex: the three ranges' totals (the month's also in its day buckets), and
// the activity sessions' token totals, ascending.
struct CodexShown {
    std::int64_t today;
    std::int64_t week;
    std::int64_t month;
    std::vector<std::int64_t> sessions;
};

template <typename Collector>
void expectCodexShown(const AgentUsageSnapshot& snapshot, const Collector& collector, const CodexShown& shown)
{
    EXPECT_EQ(snapshot.todayMetrics.totalTokens, shown.today);
    EXPECT_EQ(snapshot.weekMetrics.totalTokens, shown.week);
    EXPECT_EQ(snapshot.monthMetrics.totalTokens, shown.month);
    std::int64_t monthBuckets = 0;
    for (const AgentUsageBucket& bucket : snapshot.monthlyUsage)
        monthBuckets += bucket.metrics.totalTokens;
    EXPECT_EQ(monthBuckets, shown.month);
    std::vector<std::int64_t> sessions;
    for (const AgentActivitySession& session : collector.activitySessions())
        sessions.push_back(session.totalTokens);
    std::sort(sessions.begin(), sessions.end());
    EXPECT_EQ(sessions, shown.sessions);
}

// One model response's usage as Codex counts it: the input with its cached part, and the output.
struct CodexUsage {
    std::int64_t input = 0; // the cached part included
    std::int64_t cached = 0;
    std::int64_t output = 0;
    std::int64_t total() const { return input + output; }
    CodexUsage operator+(const CodexUsage& other) const
    {
        return {input + other.input, cached + other.cached, output + other.output};
    }
};

// A usage object of a current Codex release ("total_token_usage", "last_token_usage", and the
// usage members of a token_usage_record).
inline QByteArray codexUsageObject(const CodexUsage& usage)
{
    return "{\"input_tokens\":" + QByteArray::number(usage.input) + ",\"cached_input_tokens\":"
           + QByteArray::number(usage.cached) + ",\"output_tokens\":" + QByteArray::number(usage.output)
           + ",\"reasoning_output_tokens\":0,\"total_tokens\":" + QByteArray::number(usage.total()) + "}";
}

// A rollout written line by line as Codex writes one: the session_meta, turns opened by their
// turn_context and the user's message (or first by a task_started, as every recorded release
// opens them), and per model response the thread's token_count
// (total_token_usage, last_token_usage, rate_limits). Current releases also write a
// token_usage_record per response, with that response's own usage, beside its token_count; a
// compaction request is written only as such a record, followed by a token_count whose
// last_token_usage has no input and no output and whose totals are unchanged.
class CodexRolloutWriter {
public:
    // Which of the two lines of a response comes first.
    enum class Order { recordFirst, readingFirst };

    // `lineage`: raw payload members of the session_meta (history_base, forked_from_id, source);
    // `base`: where the thread's totals start (a fork's totals go on from its parent's).
    CodexRolloutWriter(QByteArray threadId, const QDateTime& started, const QByteArray& lineage = {},
                       CodexUsage base = {}, const QByteArray& cliVersion = "0.169.0")
        : m_threadId(std::move(threadId))
        , m_totals(base)
    {
        m_bytes = codexSessionMeta(started, m_threadId, lineage, cliVersion);
    }

    Order order = Order::recordFirst;
    // Whether a token_usage_record line carries its own "timestamp", and the thread's totals.
    bool recordTimes = true;
    bool recordThreadTotals = true;
    // Whether a token_usage_record line names its turn, and whether task_started and turn_context
    // lines do.
    bool recordTurnIds = true;
    bool turnIds = true;

    // A turn opened by its turn_context alone.
    void turn(const QDateTime& when)
    {
        ++m_turn;
        m_turnUsage = {};
        turnContext(when);
    }
    // A turn opened as every recorded release opens one: its task_started, naming it, then
    // (after what the caller writes in between, such as a compaction's record) turnContext.
    void taskStarted(const QDateTime& when)
    {
        ++m_turn;
        m_turnUsage = {};
        line(when, "event_msg",
             "{\"type\":\"task_started\"," + (turnIds ? "\"turn_id\":\"" + turnId() + "\"," : QByteArray())
                 + "\"model_context_window\":258400,\"collaboration_mode_kind\":\"default\"}");
    }
    void turnContext(const QDateTime& when)
    {
        line(when, "turn_context",
             "{" + (turnIds ? "\"turn_id\":\"" + turnId() + "\"," : QByteArray())
                 + "\"cwd\":\"/home/u/proj\",\"approval_policy\":\"on-request\","
             "\"model\":\"gpt-5.1-codex\",\"effort\":\"medium\",\"summary\":\"auto\"}");
        line(when, "event_msg", "{\"type\":\"user_message\",\"message\":\"fix the build\",\"images\":[]}");
    }
    // A model response of a current release: its record and its token_count.
    void response(const QDateTime& when, CodexUsage usage)
    {
        if (order == Order::recordFirst)
            record(when, usage);
        m_totals = m_totals + usage;
        reading(when, usage);
        if (order == Order::readingFirst)
            record(when, usage);
        line(when, "event_msg", "{\"type\":\"agent_message\",\"message\":\"Done.\"}");
    }
    // A model response of an older release: its token_count alone.
    void olderResponse(const QDateTime& when, CodexUsage usage)
    {
        m_totals = m_totals + usage;
        reading(when, usage);
    }
    // A response's record whose reading was never written (the program ended before it): the
    // thread's totals the readings report leave it out.
    void responseWithoutReading(const QDateTime& when, CodexUsage usage) { record(when, usage); }
    // The last token_count written again, as Codex does after a tool call's reading and at a
    // turn's start.
    void readingAgain(const QDateTime& when) { reading(when, m_last); }
    // A compaction by the default provider: the request's record, then the token_count that
    // reports the new context's size with no input and no output, the totals unchanged.
    void compaction(const QDateTime& when, CodexUsage usage, std::int64_t contextAfter)
    {
        record(when, usage);
        line(when, "compacted", "{\"message\":\"summary of the conversation so far\"}");
        line(when, "event_msg",
             "{\"type\":\"token_count\",\"info\":{\"total_token_usage\":" + codexUsageObject(m_totals)
                 + ",\"last_token_usage\":{\"input_tokens\":0,\"cached_input_tokens\":0,\"output_tokens\":0,"
                   "\"reasoning_output_tokens\":0,\"total_tokens\":" + QByteArray::number(contextAfter)
                 + "},\"model_context_window\":258400},\"rate_limits\":" + rateLimits() + "}");
    }
    // Lines written as they are, such as another rollout's history copied by an older fork.
    void append(const QByteArray& lines)
    {
        m_bytes += lines;
        m_ordinals += int(lines.count('\n'));
    }
    // A line Codex writes that holds no usage.
    void chatter(const QDateTime& when, int length)
    {
        line(when, "response_item",
             "{\"type\":\"message\",\"role\":\"assistant\",\"content\":[{\"type\":\"output_text\",\"text\":\""
                 + QByteArray(length, 'w') + "\"}]}");
    }

    const QByteArray& bytes() const { return m_bytes; }
    const QByteArray& threadId() const { return m_threadId; }
    // The thread's totals as its last token_count reports them.
    CodexUsage totals() const { return m_totals; }
    // The number of lines written so far.
    int ordinals() const { return m_ordinals; }

    static QByteArray rateLimits()
    {
        return "{\"limit_id\":\"codex\",\"primary\":{\"used_percent\":12.0,\"window_minutes\":300,\"resets_at\":1773800000},"
               "\"secondary\":{\"used_percent\":40.0,\"window_minutes\":10080,\"resets_at\":1774000000}}";
    }

private:
    QByteArray turnId() const { return m_threadId.left(8) + "-turn-" + QByteArray::number(m_turn); }
    void line(const QDateTime& when, const char* type, const QByteArray& payload)
    {
        const QByteArray stamp = when.isValid() ? "\"timestamp\":\"" + iso(when) + "\"," : QByteArray();
        m_bytes += "{" + stamp + "\"type\":\"" + type + "\",\"payload\":" + payload + "}\n";
        ++m_ordinals;
    }
    void reading(const QDateTime& when, CodexUsage last)
    {
        m_last = last;
        line(when, "event_msg",
             "{\"type\":\"token_count\",\"info\":{\"total_token_usage\":" + codexUsageObject(m_totals)
                 + ",\"last_token_usage\":" + codexUsageObject(last) + ",\"model_context_window\":258400},"
                   "\"rate_limits\":" + rateLimits() + "}");
    }
    void record(const QDateTime& when, CodexUsage usage)
    {
        ++m_responses;
        m_turnUsage = m_turnUsage + usage;
        m_threadUsage = m_threadUsage + usage;
        line(recordTimes ? when : QDateTime(), "token_usage_record",
             "{\"thread_id\":\"" + m_threadId + "\","
                 + (recordTurnIds ? "\"turn_id\":\"" + turnId() + "\"," : QByteArray()) + "\"session_id\":\"" + m_threadId
                 + "\",\"response_id\":\"resp_" + m_threadId.right(6) + "_" + QByteArray::number(m_responses)
                 + "\",\"usage\":" + codexUsageObject(usage) + ",\"turn_token_usage\":" + codexUsageObject(m_turnUsage)
                 + (recordThreadTotals ? ",\"thread_token_usage\":" + codexUsageObject(m_threadUsage) : QByteArray())
                 + "}");
    }

    QByteArray m_threadId;
    QByteArray m_bytes;
    CodexUsage m_totals;
    CodexUsage m_turnUsage;
    CodexUsage m_threadUsage;
    CodexUsage m_last;
    int m_turn = 0;
    int m_responses = 0;
    int m_ordinals = 0;
};

// Where Codex files a rollout begun at `started` (local time in `zone`): below the sessions
// folder in year/month/day folders, and in the archive folder flat, under the same name.
inline QString codexRolloutName(const QDateTime& started, const QTimeZone& zone, const QByteArray& threadId)
{
    return QStringLiteral("rollout-") + started.toTimeZone(zone).toString(QStringLiteral("yyyy-MM-ddThh-mm-ss"))
           + QLatin1Char('-') + QString::fromLatin1(threadId) + QStringLiteral(".jsonl");
}
inline QString codexSessionsPath(const QDateTime& started, const QTimeZone& zone, const QByteArray& threadId)
{
    return QStringLiteral(".codex/sessions/") + started.toTimeZone(zone).toString(QStringLiteral("yyyy/MM/dd/"))
           + codexRolloutName(started, zone, threadId);
}
inline QString codexArchivedPath(const QDateTime& started, const QTimeZone& zone, const QByteArray& threadId)
{
    return QStringLiteral(".codex/archived_sessions/") + codexRolloutName(started, zone, threadId);
}

// A line Codex writes in between that never holds the token needle.
inline QByteArray codexChatter(int length)
{
    const QByteArray head = "{\"timestamp\":\"2026-01-01T00:00:00Z\",\"type\":\"response_item\",\"payload\":{\"text\":\"";
    return head + QByteArray(qMax(0, length - int(head.size()) - 4), 'c') + "\"}}\n";
}

struct ClaudeUsage {
    QByteArray input = "0";
    QByteArray creation = "0";
    QByteArray cacheRead = "0";
    QByteArray output = "0";
};

// A Claude Code assistant record; identity members are raw JSON (a quoted text, null) or empty
// to leave them out; counters are raw JSON too, so tests can give them as texts.
inline QByteArray claudeLine(const QByteArray& timestamp, ClaudeUsage usage, const QByteArray& requestId = {},
                             const QByteArray& uuid = {}, const QByteArray& messageId = {},
                             const QByteArray& type = "assistant")
{
    QByteArray line = "{\"type\":\"" + type + "\",\"timestamp\":\"" + timestamp + "\"";
    if (!requestId.isEmpty())
        line += ",\"requestId\":" + requestId;
    if (!uuid.isEmpty())
        line += ",\"uuid\":" + uuid;
    line += ",\"message\":{\"role\":\"assistant\"";
    if (!messageId.isEmpty())
        line += ",\"id\":" + messageId;
    line += ",\"usage\":{\"input_tokens\":" + usage.input + ",\"cache_creation_input_tokens\":" + usage.creation
            + ",\"cache_read_input_tokens\":" + usage.cacheRead + ",\"output_tokens\":" + usage.output + "}}}\n";
    return line;
}

// The two lines Claude Code writes for a model call of its own (a /compact, an automatic
// compaction) into <project>/<session id>/subagents/model-calls/calls.jsonl.record: the request
// ("sent": the model and the conversation it sends, whose messages hold "assistant" too), then
// the answer ("came": its request id and usage). Counters are raw JSON; `requestId` is raw JSON
// or empty to leave it out; a call without `usage` came back with none (an aborted one).
inline QByteArray claudeCallSent(const QByteArray& sessionId, const QByteArray& timestamp,
                                 const QByteArray& model = "claude-sonnet-4-6")
{
    return "{\"parentUuid\":null,\"isSidechain\":true,\"agentId\":\"model-calls\",\"type\":\"attachment\","
           "\"sessionId\":\"" + sessionId + "\",\"timestamp\":\"" + timestamp + "\",\"uuid\":\"sent-" + timestamp
           + "\",\"attachment\":{\"type\":\"model_call\",\"source\":\"compact\",\"sent\":{\"model\":\"" + model
           + "\",\"max_tokens\":20000,\"messages\":[{\"role\":\"user\",\"content\":\"fix the build\"},"
             "{\"role\":\"assistant\",\"content\":[{\"type\":\"text\",\"text\":\"Done.\"}]},"
             "{\"role\":\"user\",\"content\":\"Summarize the conversation so far.\"}]}}}\n";
}

inline QByteArray claudeCallCame(const QByteArray& sessionId, const QByteArray& timestamp, const QByteArray& requestId,
                                 std::optional<ClaudeUsage> usage, bool aborted = false)
{
    QByteArray came = "{";
    if (!requestId.isEmpty())
        came += "\"requestId\":" + requestId + ",";
    came += QByteArray("\"isAborted\":") + (aborted ? "true" : "false") + ",\"durationMs\":5210";
    if (usage)
        came += ",\"usage\":{\"input_tokens\":" + usage->input + ",\"cache_creation_input_tokens\":" + usage->creation
                + ",\"cache_read_input_tokens\":" + usage->cacheRead + ",\"output_tokens\":" + usage->output
                + ",\"service_tier\":\"standard\"}";
    came += "}";
    return "{\"parentUuid\":\"sent-" + timestamp + "\",\"isSidechain\":true,\"agentId\":\"model-calls\","
           "\"type\":\"attachment\",\"sessionId\":\"" + sessionId + "\",\"timestamp\":\"" + timestamp
           + "\",\"uuid\":\"came-" + timestamp + "\",\"attachment\":{\"type\":\"model_call\",\"source\":\"compact\","
             "\"came\":" + came + "}}\n";
}

// A whole call: sent at `sentAt`, its answer at `cameAt`.
inline QByteArray claudeModelCall(const QByteArray& sessionId, const QByteArray& sentAt, const QByteArray& cameAt,
                                  const QByteArray& requestId, std::optional<ClaudeUsage> usage)
{
    return claudeCallSent(sessionId, sentAt) + claudeCallCame(sessionId, cameAt, requestId, std::move(usage));
}

// The March 2026 the Codex rollout tables are set in, in Shanghai.
namespace CodexMarch {

inline const QTimeZone zone = shanghai().timeZone;

// Wednesday 2026-03-18, 09:32 in Shanghai: today from 03-18, the week from Monday 03-16, the
// month from 03-01.
inline const QDateTime scanTime = at("2026-03-18T09:32:00+08:00");

// "16 10:00:05" to that time of March 2026 in Shanghai.
inline QDateTime when(const QByteArray& dayAndTime)
{
    const QDateTime parsed = QDateTime::fromString(QStringLiteral("2026-03-") + QString::fromLatin1(dayAndTime),
                                                   QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    EXPECT_TRUE(parsed.isValid()) << dayAndTime.constData();
    return QDateTime(parsed.date(), parsed.time(), zone);
}

// A response's usage of `total` tokens: nine tenths input, two thirds of that from the cache.
inline CodexUsage tokens(std::int64_t total) { return {total * 9 / 10, total * 6 / 10, total - total * 9 / 10}; }

} // namespace CodexMarch

} // namespace AgentLogFixtures
