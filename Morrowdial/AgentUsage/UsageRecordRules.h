#pragma once

#include <simdjson.h>

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

// Field rules that the Qwen Office, Pi and WorkBuddy readers share beyond LocalUsageReader.
namespace UsageRecordRules {

// The most one counter of one model call can hold. Context windows hold a few million tokens; a
// counter past 10^12 (1e30, 2^63) comes from a damaged or hand-edited line, and one such line
// added in would hold every sum it meets at the 64-bit limit. A reader sets the line aside like
// any malformed line, so that it costs only itself.
inline constexpr std::int64_t callCounterBound = 1'000'000'000'000;

// Whether one counter of one call's usage, as read, lies within callCounterBound.
constexpr bool withinCallBound(std::int64_t counter) { return counter <= callCounterBound; }
// Whether every counter of one call's usage, as read, does.
constexpr bool withinCallBound(std::initializer_list<std::int64_t> counters)
{
    for (const std::int64_t counter : counters) {
        if (!withinCallBound(counter))
            return false;
    }
    return true;
}

// Whether the member is a text of decimal digits (an optional "+" before them) whose value lies
// beyond callCounterBound: strict readers read a text past 64 bits as no number at all, which
// would let the rest of a damaged line count.
bool spellsCountBeyondCallBound(const simdjson::simdjson_result<simdjson::dom::element>& value);

// A token count held by a JSON number (true is 1, false 0) or by a text that is wholly a decimal
// integer with an optional sign and fits in 64 signed bits. Truncated toward zero; negative gives
// 0; a number beyond the 64-bit range saturates. No value when the element is neither.
std::optional<std::int64_t> strictCount(const simdjson::dom::element& value);
// The same for a member that may be missing (a missing member has no value).
std::optional<std::int64_t> strictCount(const simdjson::simdjson_result<simdjson::dom::element>& value);

// One counter of one call as strictCount reads it, a member that holds none giving 0; no value
// when it lies beyond callCounterBound, a decimal text past 64 bits included: the call's line is
// then damaged.
std::optional<std::int64_t> strictCallCount(const simdjson::simdjson_result<simdjson::dom::element>& value);

// The identity of an event that carries none: its time in seconds since 1970 in the shortest
// decimal form that reads back as the same double, always with a fraction ("90.0", "90.5"), then
// "-" and the number of events already taken from the same file.
QString syntheticEventId(const QDateTime& date, qsizetype eventsTaken);

// The time as nanoseconds since the Unix epoch, the unit of file modification times; an invalid
// time lies before every file.
std::int64_t epochNanoseconds(const QDateTime& time);

// Whether the file name's extension (after its last dot; a leading dot starts no extension) is
// `lowerExtension` in any letter case.
bool hasExtensionIgnoringCase(std::string_view name, std::string_view lowerExtension);

// The member's text when it is a JSON string.
std::optional<std::string_view> text(const simdjson::simdjson_result<simdjson::dom::element>& value);
// The member when it is a JSON object.
std::optional<simdjson::dom::object> object(const simdjson::simdjson_result<simdjson::dom::element>& value);

} // namespace UsageRecordRules
