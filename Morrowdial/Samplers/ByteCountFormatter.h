#pragma once

#include <QLocale>
#include <QString>

#include <cstdint>

// Byte counts as short texts such as "494.38 GB" or "12 KB".
//
// The number has as many fraction digits as its unit deserves (none for bytes and kilobytes,
// one for megabytes, two from gigabytes up) with trailing zeros dropped, and is written in the
// given locale without group separators.
namespace ByteCountFormatter {

enum class Style {
    Decimal, // powers of 1,000: disk capacities
    Binary, // powers of 1,024: transfer rates
    Memory, // powers of 1,024: amounts of memory
};

enum Unit : unsigned {
    Bytes = 1u << 0,
    KB = 1u << 1,
    MB = 1u << 2,
    GB = 1u << 3,
    TB = 1u << 4,
    PB = 1u << 5,
    AllUnits = Bytes | KB | MB | GB | TB | PB,
};

QString format(std::int64_t byteCount, Style style, unsigned allowedUnits, const QLocale& locale);

} // namespace ByteCountFormatter
