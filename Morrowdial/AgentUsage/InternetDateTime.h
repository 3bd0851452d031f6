#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The internet date-time of RFC 3339 as the agents' logs write it:
// "2024-05-01T12:00:00Z", "2024-05-01T12:00:00.250+08:00". The fraction is optional, the
// time-zone designator is not ("Z" or an offset with a colon). Returns milliseconds since the
// Unix epoch; fractions below a millisecond are dropped. Hand-written because it runs once per
// usage line on the hot path.
std::optional<std::int64_t> parseInternetDateTime(std::string_view text);
