// Codex token-count records: cumulative counter readings and rate-limit readings.
//
// A token record, as far as it is read:
//   {"timestamp": "<internet date-time>",
//    "payload": {"type": "token_count",
//                "info": {"total_token_usage": {"total_tokens", "input_tokens",
//                                               "cached_input_tokens", "output_tokens"}},
//                "rate_limits": {"primary"|"secondary": {"window_minutes", "used_percent",
//                                                        "resets_at"}}}}
// and, from current releases, a per-response token_usage_record (see CodexRecord).

#include "AgentUsage/CodexRolloutReader.h"
#include "AgentUsage/UsageRecordRules.h"

#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <locale.h>

namespace {

// "used_percent": a number, or a text that is nothing but one floating-point number.
std::optional<double> percent(const simdjson::simdjson_result<simdjson::dom::element>& value)
{
    simdjson::dom::element element;
    if (value.get(element) != simdjson::SUCCESS)
        return std::nullopt;
    switch (element.type()) {
    case simdjson::dom::element_type::INT64:
        return double(std::int64_t(element.get_int64()));
    case simdjson::dom::element_type::UINT64:
        return double(std::uint64_t(element.get_uint64()));
    case simdjson::dom::element_type::DOUBLE:
        return double(element.get_double());
    case simdjson::dom::element_type::BOOL:
        return bool(element.get_bool()) ? 1.0 : 0.0;
    case simdjson::dom::element_type::STRING: {
        const std::string text(std::string_view(element.get_string()));
        if (text.empty() || std::isspace(static_cast<unsigned char>(text.front())))
            return std::nullopt;
        static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
        char* end = nullptr;
        const double number = ::strtod_l(text.c_str(), &end, cLocale);
        if (end == text.c_str() || *end != 0)
            return std::nullopt;
        return number;
    }
    default:
        return std::nullopt;
    }
}

// Whether a usage object holds a call past any count (UsageRecordRules::callWithinBound: 1e30, 2^63,
// a digit text past 64 bits, half a token past 10^12): the line is damaged, and added in it would
// hold every sum it meets at the 64-bit limit. "input_tokens" holds the cached part, and
// "total_tokens" is recorded beside the input and output it adds up.
bool beyondAnyCall(simdjson::dom::object usage)
{
    using UsageRecordRules::writtenCounter;
    return !UsageRecordRules::callWithinBound(
        {writtenCounter(usage["input_tokens"]), writtenCounter(usage["output_tokens"])},
        {writtenCounter(usage["total_tokens"]), writtenCounter(usage["cached_input_tokens"])});
}

// A usage object ("total_token_usage", "last_token_usage", a record's "usage"): "input_tokens"
// holds the cached part, which is counted apart; "total_tokens" is taken as recorded. A damaged
// one (beyondAnyCall) gives none, so that its line is set aside like any malformed line.
std::optional<AgentTokenMetrics> usageMetrics(simdjson::dom::object usage)
{
    const auto total = AgentUsageCollector::integer(usage["total_tokens"]);
    if (!total || beyondAnyCall(usage))
        return std::nullopt;
    const std::int64_t input = AgentUsageCollector::tokenCount(usage["input_tokens"]);
    const std::int64_t cachedInput = AgentUsageCollector::tokenCount(usage["cached_input_tokens"]);
    const std::int64_t output = AgentUsageCollector::tokenCount(usage["output_tokens"]);
    const std::int64_t cached = std::min(cachedInput, input);
    return AgentTokenMetrics{.totalTokens = std::max<std::int64_t>(0, *total),
                             .inputTokens = std::max<std::int64_t>(0, input - cached),
                             .outputTokens = output,
                             .cachedTokens = cached};
}

} // namespace

CodexRolloutReader::CodexLimits CodexRolloutReader::codexLimits(simdjson::dom::object rateLimits,
                                                                  std::int64_t observedAt)
{
    CodexLimits limits;
    limits.observedAt = observedAt;
    const struct {
        const char* key;
        std::int64_t defaultMinutes;
    } windows[] = {{"primary", 300}, {"secondary", 10080}};
    for (const auto& window : windows) {
        simdjson::dom::object object;
        if (rateLimits[window.key].get(object) != simdjson::SUCCESS)
            continue;
        std::int64_t minutes = window.defaultMinutes;
        if (auto member = object["window_minutes"]; member.error() == simdjson::SUCCESS)
            minutes = AgentUsageCollector::integer(member).value_or(0);

        std::optional<double> used = percent(object["used_percent"]);
        if (used && (!std::isfinite(*used) || *used < 0))
            used.reset();
        if (used)
            used = std::min(*used, 100.0) / 100.0;

        std::optional<std::int64_t> resetAt;
        if (const auto seconds = AgentUsageCollector::integer(object["resets_at"])) {
            // Outside what a date can hold the reset time is absent, never wrapped.
            if (*seconds > -9'000'000'000'000'000 / 1000 && *seconds < 9'000'000'000'000'000 / 1000)
                resetAt = *seconds * 1000;
        }

        if (minutes == 10080) {
            limits.weeklyUsed = used;
            limits.weeklyResetAt = resetAt;
        } else if (minutes == 300) {
            limits.primaryUsed = used;
            limits.primaryResetAt = resetAt;
        }
    }
    return limits;
}

std::optional<std::pair<CodexRolloutReader::CodexPoint, CodexRolloutReader::CodexLimits>>
CodexRolloutReader::codexEvent(simdjson::dom::object line)
{
    simdjson::dom::object payload, info, totals;
    if (line["payload"].get(payload) != simdjson::SUCCESS)
        return std::nullopt;
    std::string_view type;
    if (payload["type"].get(type) != simdjson::SUCCESS || type != "token_count")
        return std::nullopt;
    if (payload["info"].get(info) != simdjson::SUCCESS)
        return std::nullopt;
    if (info["total_token_usage"].get(totals) != simdjson::SUCCESS)
        return std::nullopt;
    const auto date = AgentUsageCollector::parseDate(line["timestamp"]);
    if (!date)
        return std::nullopt;
    const auto metrics = usageMetrics(totals);
    if (!metrics)
        return std::nullopt;

    CodexPoint point{*date, *metrics};
    CodexLimits limits;
    simdjson::dom::object rateLimits;
    if (payload["rate_limits"].get(rateLimits) == simdjson::SUCCESS)
        limits = codexLimits(rateLimits, *date);
    return std::make_pair(point, limits);
}

std::optional<CodexRolloutReader::CodexRecord> CodexRolloutReader::codexRecord(simdjson::dom::object line)
{
    std::string_view type;
    simdjson::dom::object payload;
    if (line["type"].get(type) != simdjson::SUCCESS || type != "token_usage_record"
        || line["payload"].get(payload) != simdjson::SUCCESS)
        return std::nullopt;
    CodexRecord record;
    if (const auto date = AgentUsageCollector::parseDate(line["timestamp"]))
        record.date = *date;
    simdjson::dom::object usage;
    if (payload["usage"].get(usage) == simdjson::SUCCESS) {
        if (beyondAnyCall(usage))
            return std::nullopt;
        if (const auto metrics = usageMetrics(usage))
            record.metrics = *metrics;
    }
    std::string_view response;
    if (payload["response_id"].get(response) == simdjson::SUCCESS && !response.empty()) {
        std::string_view thread;
        if (payload["thread_id"].get(thread) != simdjson::SUCCESS)
            thread = {};
        const std::hash<std::string_view> hash;
        const std::uint64_t threadHash = hash(thread);
        record.identity = threadHash ^ (hash(response) + 0x9e3779b97f4a7c15ULL + (threadHash << 6) + (threadHash >> 2));
        if (record.identity == 0)
            record.identity = 1;
    }
    return record;
}

std::optional<AgentTokenMetrics> CodexRolloutReader::codexLastUsage(simdjson::dom::object line)
{
    simdjson::dom::object last;
    if (line["payload"]["info"]["last_token_usage"].get(last) != simdjson::SUCCESS)
        return std::nullopt;
    return usageMetrics(last);
}

std::optional<AgentTokenMetrics> CodexRolloutReader::codexThreadUsage(simdjson::dom::object line)
{
    simdjson::dom::object thread;
    if (line["payload"]["thread_token_usage"].get(thread) != simdjson::SUCCESS)
        return std::nullopt;
    return usageMetrics(thread);
}

AgentTokenMetrics CodexRolloutReader::delta(const std::vector<CodexPoint>& points, std::int64_t since)
{
    if (points.empty() || points.back().date < since)
        return AgentTokenMetrics::zero();
    AgentTokenMetrics base = AgentTokenMetrics::zero();
    for (auto it = points.rbegin(); it != points.rend(); ++it) {
        if (it->date < since) {
            base = it->metrics;
            break;
        }
    }
    return points.back().metrics.subtracting(base);
}

void CodexRolloutReader::codexEvents(const std::vector<CodexPoint>& points, std::int64_t since,
                                      QList<AgentUsageEvent>& out)
{
    AgentTokenMetrics previous = AgentTokenMetrics::zero();
    for (const CodexPoint& point : points) {
        const AgentTokenMetrics increment = point.metrics.subtracting(previous);
        previous = point.metrics;
        if (point.date >= since)
            out.append(AgentUsageEvent{point.date, increment});
    }
}
