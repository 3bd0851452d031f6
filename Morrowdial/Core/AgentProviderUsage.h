#pragma once

#include "Core/AgentTokenMetrics.h"
#include "Core/AgentUsageRange.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

// The usage of one agent in a scan.
struct AgentProviderUsage {
    // The raw identifier of the agent's AgentLogProvider.
    QString id;
    QString name;
    QString symbol;
    AgentTokenMetrics todayMetrics;
    AgentTokenMetrics weekMetrics;
    AgentTokenMetrics monthMetrics;
    AgentTokenMetrics currentSessionMetrics;
    bool isDetected = false;
    // Invalid when absent.
    QDateTime lastActivity;
    // Present only where the collector records how many sources could not be read.
    std::optional<std::int64_t> unreadableSourceCount;

    std::int64_t todayTokens() const { return todayMetrics.totalTokens; }
    std::int64_t weekTokens() const { return weekMetrics.totalTokens; }
    std::int64_t currentSessionTokens() const { return currentSessionMetrics.totalTokens; }

    const AgentTokenMetrics& metrics(AgentUsageRange range) const
    {
        switch (range) {
        case AgentUsageRange::week:
            return weekMetrics;
        case AgentUsageRange::month:
            return monthMetrics;
        case AgentUsageRange::today:
            break;
        }
        return todayMetrics;
    }

    friend bool operator==(const AgentProviderUsage&, const AgentProviderUsage&) = default;
};
