#pragma once

#include "Core/AgentActivitySession.h"
#include "Core/AgentProviderUsage.h"
#include "Core/AgentScanStatus.h"
#include "Core/AgentTokenMetrics.h"
#include "Core/AgentUsageBucket.h"
#include "Core/AgentUsageRange.h"

#include <QDateTime>
#include <QList>

#include <optional>

// The whole agent state that the store publishes after each scan; replaced as a whole.
struct AgentUsageSnapshot {
    AgentTokenMetrics todayMetrics;
    AgentTokenMetrics weekMetrics;
    AgentTokenMetrics monthMetrics;
    AgentTokenMetrics currentSessionMetrics;
    // The hours of today, the days of the week and of the month, in time order.
    QList<AgentUsageBucket> hourlyUsage;
    QList<AgentUsageBucket> weeklyUsage;
    QList<AgentUsageBucket> monthlyUsage;
    QList<AgentProviderUsage> providers;
    // Codex rate windows: fraction used (0 to 1) and reset time (invalid when absent).
    std::optional<double> primaryLimitUsed;
    std::optional<double> weeklyLimitUsed;
    QDateTime primaryResetAt;
    QDateTime weeklyResetAt;
    // Invalid for the value before the first scan.
    QDateTime lastUpdated;
    std::optional<AgentScanStatus> scanStatus;
    QList<AgentActivitySession> recentSessions;

    // All zero, no lists, scan status `reading`.
    static const AgentUsageSnapshot& empty();

    const AgentTokenMetrics& metrics(AgentUsageRange range) const;
    // The series of the range itself, even when empty.
    const QList<AgentUsageBucket>& usage(AgentUsageRange range) const;

    std::int64_t todayTokens() const { return todayMetrics.totalTokens; }
    std::int64_t weekTokens() const { return weekMetrics.totalTokens; }
    std::int64_t currentSessionTokens() const { return currentSessionMetrics.totalTokens; }

    std::optional<QString> scanMessage() const;

    // A rate window's used share as known at `now`: none once its reset time has come, as the
    // use of the window that follows reaches the logs only with Codex's next record.
    static std::optional<double> limitUsedAt(std::optional<double> used, const QDateTime& resetAt, const QDateTime& now);
    std::optional<double> primaryLimitUsedAt(const QDateTime& now) const { return limitUsedAt(primaryLimitUsed, primaryResetAt, now); }
    std::optional<double> weeklyLimitUsedAt(const QDateTime& now) const { return limitUsedAt(weeklyLimitUsed, weeklyResetAt, now); }

    // The recent sessions active at `date`, newest first; equal times keep their order.
    QList<AgentActivitySession> activeSessions(const QDateTime& date) const;

    friend bool operator==(const AgentUsageSnapshot&, const AgentUsageSnapshot&) = default;
};
