#pragma once

#include <cstdint>
#include <string>
#include <variant>

// One SQLite column value as the database readers hand it to LocalUsageReader: NULL, INTEGER,
// REAL or TEXT (UTF-8). Blobs arrive as null.
using UsageColumnValue = std::variant<std::monostate, std::int64_t, double, std::string>;
