#pragma once

#include "AgentUsage/UsageColumnValue.h"

#include <QByteArray>
#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

// Small conversions shared by the database readers.
namespace DatabaseRowValue {

// A value of a UsageDatabase row as the lenient integer and date readers take it. Blobs and
// anything else count as NULL.
inline UsageColumnValue column(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::LongLong:
        return std::int64_t(value.toLongLong());
    case QMetaType::Double:
        return value.toDouble();
    case QMetaType::QString:
        return value.toString().toStdString();
    default:
        return std::monostate{};
    }
}

inline bool isText(const QVariant& value) { return value.typeId() == QMetaType::QString; }
inline bool isBytes(const QVariant& value) { return value.typeId() == QMetaType::QByteArray; }
inline bool isNumber(const QVariant& value)
{
    return value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Double;
}

// A double truncated toward zero, saturating at the 64-bit limits; NaN gives nothing.
inline bool saturatedInteger(double value, std::int64_t& out)
{
    if (std::isnan(value))
        return false;
    // 2^63 is exactly representable; everything at or above it saturates.
    if (value >= 9223372036854775808.0)
        out = std::numeric_limits<std::int64_t>::max();
    else if (value <= -9223372036854775808.0)
        out = std::numeric_limits<std::int64_t>::min();
    else
        out = std::int64_t(value);
    return true;
}

// The integer value of a number column; false for anything that is not a number.
inline bool numberValue(const QVariant& value, std::int64_t& out)
{
    if (value.typeId() == QMetaType::LongLong) {
        out = value.toLongLong();
        return true;
    }
    if (value.typeId() == QMetaType::Double)
        return saturatedInteger(value.toDouble(), out);
    return false;
}

// Seconds since the epoch in the shortest decimal form that reads back to the same double,
// always with a fraction ("1700000000.0", "1700000000.25").
inline std::string shortestSeconds(double seconds)
{
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    std::string text(buffer, result.ptr);
    if (text.find('.') == std::string::npos)
        text += ".0";
    return text;
}

inline std::string shortestSeconds(const QDateTime& time)
{
    return shortestSeconds(double(time.toMSecsSinceEpoch()) / 1000.0);
}

} // namespace DatabaseRowValue
