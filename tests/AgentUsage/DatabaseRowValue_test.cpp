#include "AgentUsage/DatabaseRowValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(DatabaseRowValue, SecondsAreWrittenShortestWithAFraction)
{
    struct Case {
        double seconds;
        const char* text;
    };
    for (const Case c : {Case{1700000000.0, "1700000000.0"}, Case{1700000000.25, "1700000000.25"},
                         Case{1700000000.001, "1700000000.001"}, Case{0.1, "0.1"}, Case{0.0, "0.0"},
                         Case{-5.5, "-5.5"}, Case{1e17, "100000000000000000.0"}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DatabaseRowValue::shortestSeconds(c.seconds), c.text);
    }
}

TEST(DatabaseRowValue, DoublesSaturateAtTheIntegerLimits)
{
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    struct Case {
        double value;
        std::int64_t expected;
    };
    for (const Case c : {Case{7.9, 7}, Case{-7.9, -7}, Case{1e30, max}, Case{-1e30, min}, Case{9223372036854775808.0, max},
                         Case{-9223372036854775808.0, min}, Case{INFINITY, max}, Case{-INFINITY, min}}) {
        SCOPED_TRACE(c.value);
        std::int64_t out = 0;
        EXPECT_TRUE(DatabaseRowValue::saturatedInteger(c.value, out));
        EXPECT_EQ(out, c.expected);
    }
    std::int64_t out = 0;
    EXPECT_FALSE(DatabaseRowValue::saturatedInteger(NAN, out));
}

TEST(DatabaseRowValue, OnlyNumbersHaveANumberValue)
{
    std::int64_t out = 0;
    EXPECT_TRUE(DatabaseRowValue::numberValue(QVariant(qint64(7)), out));
    EXPECT_EQ(out, 7);
    EXPECT_TRUE(DatabaseRowValue::numberValue(QVariant(7.5), out));
    EXPECT_EQ(out, 7);
    EXPECT_FALSE(DatabaseRowValue::numberValue(QVariant(QStringLiteral("7")), out));
    EXPECT_FALSE(DatabaseRowValue::numberValue(QVariant(QByteArray("7")), out));
    EXPECT_FALSE(DatabaseRowValue::numberValue(QVariant(), out));
}

} // namespace
