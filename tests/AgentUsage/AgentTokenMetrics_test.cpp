#include "Core/AgentTokenMetrics.h"
#include "Core/AgentUsageBucket.h"
#include "Core/AgentUsageRange.h"

#include <gtest/gtest.h>

#include <limits>

namespace {
constexpr std::int64_t maxInt = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t minInt = std::numeric_limits<std::int64_t>::min();
} // namespace

TEST(AgentTokenMetrics, AddingZeroKeepsEveryFieldIncludingSessionCount)
{
    const AgentTokenMetrics value{.totalTokens = 9, .inputTokens = 4, .outputTokens = 3, .cachedTokens = 2, .sessionCount = 5};
    EXPECT_EQ(value + AgentTokenMetrics::zero(), value);
    EXPECT_EQ(AgentTokenMetrics::zero() + value, value);
    const AgentTokenMetrics other{.totalTokens = 1, .inputTokens = 2, .outputTokens = 3, .cachedTokens = 4, .sessionCount = 1};
    EXPECT_EQ(value + other, (AgentTokenMetrics{10, 6, 6, 6, 6}));
}

TEST(AgentTokenMetrics, SumsSaturateInsteadOfWrapping)
{
    const AgentTokenMetrics big{.totalTokens = maxInt - 1, .inputTokens = minInt + 1, .outputTokens = maxInt,
                                .cachedTokens = 5, .sessionCount = maxInt};
    const AgentTokenMetrics sum = big + AgentTokenMetrics{10, -10, 1, 5, 1};
    EXPECT_EQ(sum, (AgentTokenMetrics{maxInt, minInt, maxInt, 10, maxInt}));
    // A difference that overflows is still clamped per field, never wrapped into a positive.
    const AgentTokenMetrics low{.totalTokens = minInt, .inputTokens = 0};
    const AgentTokenMetrics high{.totalTokens = maxInt, .inputTokens = minInt};
    EXPECT_EQ(low.subtracting(high).totalTokens, 0);
    EXPECT_EQ(low.subtracting(high).inputTokens, maxInt);
}

TEST(AgentTokenMetrics, SubtractingClampsEachFieldAndDropsSessions)
{
    const AgentTokenMetrics receiver{.totalTokens = 100, .inputTokens = 50, .outputTokens = 40, .cachedTokens = 10,
                                     .sessionCount = 5};
    EXPECT_EQ(receiver.subtracting({200, 60, 50, 20, 0}), AgentTokenMetrics::zero());
    EXPECT_EQ(receiver.subtracting({100, 50, 30, 10, 2}), (AgentTokenMetrics{0, 0, 10, 0, 0}));
}

TEST(AgentTokenMetrics, CacheHitRate)
{
    EXPECT_FALSE((AgentTokenMetrics{.inputTokens = 0, .cachedTokens = 0}).cacheHitRate().has_value());
    EXPECT_DOUBLE_EQ(*(AgentTokenMetrics{.inputTokens = 10, .cachedTokens = 0}).cacheHitRate(), 0.0);
    EXPECT_DOUBLE_EQ(*(AgentTokenMetrics{.inputTokens = 100, .cachedTokens = 300}).cacheHitRate(), 0.75);
    // The share of the true sum, not of a sum held at the 64-bit limit.
    EXPECT_DOUBLE_EQ(*(AgentTokenMetrics{.inputTokens = maxInt, .cachedTokens = maxInt}).cacheHitRate(), 0.5);
    EXPECT_DOUBLE_EQ(*(AgentTokenMetrics{.inputTokens = 1, .cachedTokens = maxInt}).cacheHitRate(), 1.0);
    EXPECT_NEAR(*(AgentTokenMetrics{.inputTokens = maxInt, .cachedTokens = maxInt / 3}).cacheHitRate(), 0.25, 1e-12);
    // Negative counters from a broken log: only a sum of at least 1 gives a rate.
    EXPECT_FALSE((AgentTokenMetrics{.inputTokens = minInt, .cachedTokens = maxInt}).cacheHitRate().has_value());
    EXPECT_DOUBLE_EQ(*(AgentTokenMetrics{.inputTokens = -5, .cachedTokens = 10}).cacheHitRate(), 2.0);
}

TEST(AgentTokenMetrics, CountingSessionLooksOnlyAtTheTotal)
{
    EXPECT_EQ((AgentTokenMetrics{.totalTokens = 0, .inputTokens = 7}).countingSessionWhenUsed().sessionCount, 0);
    const auto counted = AgentTokenMetrics{.totalTokens = 1, .inputTokens = 7, .sessionCount = 3}.countingSessionWhenUsed();
    EXPECT_EQ(counted, (AgentTokenMetrics{1, 7, 0, 0, 1}));
}

TEST(AgentUsageRange, RawValuesAreExactAndCaseSensitive)
{
    EXPECT_EQ(AgentUsageRanges::fromRawValue(QStringLiteral("week")), AgentUsageRange::week);
    EXPECT_FALSE(AgentUsageRanges::fromRawValue(QStringLiteral("Week")).has_value());
    EXPECT_FALSE(AgentUsageRanges::fromRawValue(QString()).has_value());
    QStringList raws;
    for (AgentUsageRange range : AgentUsageRanges::allCases)
        raws << AgentUsageRanges::id(range);
    EXPECT_EQ(raws, (QStringList{"today", "week", "month"}));
}

TEST(AgentUsageBucket, IdentityIsTheStart)
{
    const QDateTime start = QDateTime::fromSecsSinceEpoch(3600, QTimeZone::utc());
    AgentUsageBucket bucket(start);
    bucket.metrics = AgentTokenMetrics{.totalTokens = 3};
    EXPECT_EQ(bucket.id(), start);
    EXPECT_EQ(bucket.metrics.totalTokens, 3);
}
