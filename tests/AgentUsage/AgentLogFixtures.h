#pragma once

// Builders for agent log lines and the calendar the collector tests share.

#include "Core/AgentTokenMetrics.h"
#include "Core/AgentUsageBucket.h"
#include "Core/Clock.h"

#include <QByteArray>
#include <QDateTime>
#include <QTimeZone>

#include <QList>

#include <cstdint>
#include <ostream>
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
inline QByteArray codexSessionMeta(const QDateTime& when, const QByteArray& id, const QByteArray& lineage = {})
{
    QByteArray payload = "\"id\":\"" + id + "\",\"timestamp\":\"" + iso(when)
                         + "\",\"cwd\":\"/home/u/proj\",\"originator\":\"codex_cli_rs\",\"cli_version\":\"0.46.0\"";
    if (!lineage.isEmpty())
        payload += "," + lineage;
    return "{\"timestamp\":\"" + iso(when) + "\",\"type\":\"session_meta\",\"payload\":{" + payload
           + ",\"instructions\":null}}\n";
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

} // namespace AgentLogFixtures
