#include "Samplers/ByteCountFormatter.h"

#include <gtest/gtest.h>

namespace {

using ByteCountFormatter::Style;

struct Case {
    std::int64_t bytes;
    Style style;
    unsigned units;
    const char* locale;
    const char* expected;
};

constexpr unsigned kRateUnits = ByteCountFormatter::KB | ByteCountFormatter::MB | ByteCountFormatter::GB;

class ByteCountFormatterTable : public ::testing::TestWithParam<Case> {};

TEST_P(ByteCountFormatterTable, Formats)
{
    const Case& c = GetParam();
    EXPECT_EQ(ByteCountFormatter::format(c.bytes, c.style, c.units, QLocale(QString::fromLatin1(c.locale))),
        QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, ByteCountFormatterTable,
    ::testing::Values(
        // Decimal: two digits from gigabytes up, trailing zeros dropped.
        Case{494'380'000'000, Style::Decimal, ByteCountFormatter::AllUnits, "en_US", "494.38 GB"},
        Case{1'000'000'000'000, Style::Decimal, ByteCountFormatter::AllUnits, "en_US", "1 TB"},
        Case{1'250'000'000'000'000, Style::Decimal, ByteCountFormatter::AllUnits, "en_US", "1.25 PB"},
        Case{1'500'000, Style::Decimal, ByteCountFormatter::AllUnits, "en_US", "1.5 MB"},
        Case{1'540'000, Style::Decimal, ByteCountFormatter::AllUnits, "en_US", "1.5 MB"},
        Case{2'499, Style::Decimal, ByteCountFormatter::AllUnits, "en_US", "2 KB"},
        Case{512, Style::Decimal, ByteCountFormatter::AllUnits, "en_US", "512 bytes"},
        Case{1, Style::Decimal, ByteCountFormatter::AllUnits, "en_US", "1 byte"},
        Case{0, Style::Decimal, ByteCountFormatter::AllUnits, "en_US", "0 KB"},
        // Rounding up to the unit's base moves to the next unit.
        Case{999'999'999, Style::Decimal, ByteCountFormatter::AllUnits, "en_US", "1 GB"},
        // A locale with a decimal comma and a thousands point: no grouping.
        Case{494'380'000'000, Style::Decimal, ByteCountFormatter::AllUnits, "de_DE", "494,38 GB"},
        Case{2'500'000'000'000'000, Style::Decimal, ByteCountFormatter::TB, "de_DE", "2500 TB"},
        // Binary rates: kilobytes to gigabytes only.
        Case{12 * 1024, Style::Binary, kRateUnits, "en_US", "12 KB"},
        Case{1'572'864, Style::Binary, kRateUnits, "en_US", "1.5 MB"},
        Case{1023, Style::Binary, kRateUnits, "en_US", "1 KB"},
        Case{0, Style::Binary, kRateUnits, "en_US", "0 KB"},
        Case{5LL * 1024 * 1024 * 1024 * 1024, Style::Binary, kRateUnits, "en_US", "5120 GB"},
        // Memory amounts count in powers of 1,024 too.
        Case{3'650'722'202, Style::Memory, ByteCountFormatter::AllUnits, "en_US", "3.4 GB"},
        Case{1'048'576, Style::Memory, ByteCountFormatter::AllUnits, "en_US", "1 MB"},
        Case{-1'048'576, Style::Memory, ByteCountFormatter::AllUnits, "en_US", "-1 MB"}));

} // namespace
