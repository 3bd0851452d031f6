#pragma once

#include <cstdint>
#include <limits>
#include <optional>

// One set of token counters. Readers add one per usage line, so nothing here allocates.
// Sums saturate at the 64-bit limits: logs are foreign input and a wrapped total would turn a
// heavy user's figures negative.
struct AgentTokenMetrics {
    std::int64_t totalTokens = 0;
    std::int64_t inputTokens = 0;
    std::int64_t outputTokens = 0;
    std::int64_t cachedTokens = 0;
    std::int64_t sessionCount = 0;

    static constexpr AgentTokenMetrics zero() { return {}; }

    static constexpr std::int64_t saturatingAdd(std::int64_t a, std::int64_t b)
    {
        std::int64_t result = 0;
        if (__builtin_add_overflow(a, b, &result))
            return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
        return result;
    }
    static constexpr std::int64_t saturatingSubtract(std::int64_t a, std::int64_t b)
    {
        std::int64_t result = 0;
        if (__builtin_sub_overflow(a, b, &result))
            return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
        return result;
    }

    friend constexpr AgentTokenMetrics operator+(const AgentTokenMetrics& a, const AgentTokenMetrics& b)
    {
        return {saturatingAdd(a.totalTokens, b.totalTokens), saturatingAdd(a.inputTokens, b.inputTokens),
                saturatingAdd(a.outputTokens, b.outputTokens), saturatingAdd(a.cachedTokens, b.cachedTokens),
                saturatingAdd(a.sessionCount, b.sessionCount)};
    }
    constexpr AgentTokenMetrics& operator+=(const AgentTokenMetrics& other) { return *this = *this + other; }

    // The usage between two cumulative readings; a counter that went backwards gives 0 for its
    // own field only.
    constexpr AgentTokenMetrics subtracting(const AgentTokenMetrics& earlier) const
    {
        const auto nonNegative = [](std::int64_t value) { return value < 0 ? std::int64_t(0) : value; };
        return {nonNegative(saturatingSubtract(totalTokens, earlier.totalTokens)),
                nonNegative(saturatingSubtract(inputTokens, earlier.inputTokens)),
                nonNegative(saturatingSubtract(outputTokens, earlier.outputTokens)),
                nonNegative(saturatingSubtract(cachedTokens, earlier.cachedTokens)), 0};
    }

    // Added in floating point: a sum held at the 64-bit limit would turn two equal halves there
    // into a rate of 1.
    std::optional<double> cacheHitRate() const
    {
        const double sum = double(inputTokens) + double(cachedTokens);
        if (sum < 1)
            return std::nullopt;
        return double(cachedTokens) / sum;
    }

    constexpr AgentTokenMetrics countingSessionWhenUsed() const
    {
        AgentTokenMetrics copy = *this;
        copy.sessionCount = totalTokens > 0 ? 1 : 0;
        return copy;
    }

    friend constexpr bool operator==(const AgentTokenMetrics&, const AgentTokenMetrics&) = default;
};
