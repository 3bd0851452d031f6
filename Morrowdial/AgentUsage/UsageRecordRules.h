#pragma once

#include "AgentUsage/UsageColumnValue.h"

#include <simdjson.h>

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

// Field rules that the agent readers share beyond LocalUsageReader, the bound of one call among
// them.
namespace UsageRecordRules {

// The most one model call can count. Context windows hold a few million tokens; a counter past
// 10^12 (1e30, 2^63) comes from a damaged or hand-edited line, and one such line added in would
// hold every sum it meets at the 64-bit limit. A reader sets such a call aside like any malformed
// line, so that it costs only itself.
inline constexpr std::int64_t callCounterBound = 1'000'000'000'000;

// A counter of one call as written, for callWithinBound(): a JSON number, an SQLite INTEGER or
// REAL, or a text that wholly spells a number (C locale, decimal integers of any length
// included); true is 1. Anything else, and a negative or NaN value, is 0, as readers count it.
double writtenCounter(const simdjson::dom::element& value);
double writtenCounter(const simdjson::simdjson_result<simdjson::dom::element>& value);
double writtenCounter(const UsageColumnValue& value);

// Whether one call counts: each of its counters, as written (writtenCounter()), lies within
// callCounterBound, and so does the sum of `parts`, the counters that its total adds up; `others`
// are those held within them or recorded beside them (cached input within input, a recorded
// total). The bound judges what was written, fraction and all, so 10^12 + 0.5 lies past it; a
// call within it counts each counter as its reader reads it, the fraction dropped.
bool callWithinBound(std::initializer_list<double> parts, std::initializer_list<double> others = {});

// A token count held by a JSON number (true is 1, false 0) or by a text that is wholly a decimal
// integer with an optional sign and fits in 64 signed bits. Truncated toward zero; negative gives
// 0; a number beyond the 64-bit range saturates. No value when the element is neither.
std::optional<std::int64_t> strictCount(const simdjson::dom::element& value);
// The same for a member that may be missing (a missing member has no value).
std::optional<std::int64_t> strictCount(const simdjson::simdjson_result<simdjson::dom::element>& value);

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
