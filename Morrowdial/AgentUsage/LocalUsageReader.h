#pragma once

#include "AgentUsage/AdapterUsageSession.h"
#include "AgentUsage/JsonLineStreamer.h"
#include "AgentUsage/ListedLogFile.h"
#include "AgentUsage/UsageColumnValue.h"

#include <simdjson.h>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

// The lenient helpers shared by the external agent readers. Nothing here fails: integers fall
// back to 0, dates to an invalid QDateTime, listings to what could be listed.
namespace LocalUsageReader {

// A JSON value as a reader finds it: `object["key"]` gives one of these, and a missing key is an
// error result, which counts as absent.
using JsonValue = simdjson::simdjson_result<simdjson::dom::element>;

// A non-negative count: numbers, and texts that wholly spell one floating-point number (decimal,
// hexadecimal, infinity or NaN words), truncated toward zero and capped at 2^59. true is 1;
// anything else, negative, NaN or infinite gives 0.
std::int64_t integer(const JsonValue& value);
std::int64_t integer(const simdjson::dom::element& value);
// A SQLite column: INTEGER and REAL as numbers, TEXT as above, NULL as 0.
std::int64_t integer(const UsageColumnValue& value);
// The number a count is made from, as written: numbers as they are (true is 1), texts that wholly
// spell one as above, an SQLite INTEGER or REAL; nothing for anything else.
std::optional<double> number(const simdjson::dom::element& value);
std::optional<double> number(const UsageColumnValue& value);

// Seconds since the epoch from a number or numeric text (above 10^10 taken as milliseconds);
// otherwise an internet date-time text with or without fraction. Invalid when none applies.
QDateTime date(const JsonValue& value);
QDateTime date(const simdjson::dom::element& value);
QDateTime date(const UsageColumnValue& value);

// The regular files below `folder` whose extension (without the dot) is exactly `extension`.
// Hidden items are skipped and hidden folders not entered; links are never listed or followed.
// Unsorted and uncapped: callers sort and cap.
QStringList files(const QString& folder, const QString& extension);
// The same files with the signature each had when it was listed.
QList<ListedLogFile> listedFiles(const QString& folder, const QString& extension);

// Calls `body` for each line of the file that holds "usage" in quotes, is at most 16 MiB and
// parses as a JSON object, in file order. An unreadable file gives no call. Returns how the
// reading ended, for readers that must not cache a file read only in part.
JsonLineStreamer::Outcome lines(const QString& path, const JsonLineStreamer::Body& body);
// The same for a reader whose records carry their usage under other keys: a line is offered when
// it holds any of `needles` (see JsonLineStreamer::forEachLineWithAny) instead of "usage".
JsonLineStreamer::Outcome lines(const QString& path, std::span<const std::string_view> needles,
                                const JsonLineStreamer::Body& body);

// Gives back this thread's line buffer and parser that `lines` keeps between files; they grow
// again on the next read.
void releaseLineBuffers();
// The bytes they hold on this thread.
std::size_t lineBufferBytes();

// Groups events by session (a repeated event id within a session: the later event wins), each
// session's events ascending by date, sessions ascending by id.
QList<AdapterUsageSession> grouped(const QList<std::pair<QString, AdapterUsageEvent>>& events);

// The pre-filter needle of `lines`.
inline constexpr std::string_view usageNeedle = "\"usage\"";

} // namespace LocalUsageReader
