#include "Core/AgentUsageSnapshot.h"

#include <algorithm>

const AgentUsageSnapshot& AgentUsageSnapshot::empty()
{
    static const AgentUsageSnapshot value{.scanStatus = AgentScanStatus::reading()};
    return value;
}

const AgentTokenMetrics& AgentUsageSnapshot::metrics(AgentUsageRange range) const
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

const QList<AgentUsageBucket>& AgentUsageSnapshot::usage(AgentUsageRange range) const
{
    switch (range) {
    case AgentUsageRange::week:
        return weeklyUsage;
    case AgentUsageRange::month:
        return monthlyUsage;
    case AgentUsageRange::today:
        break;
    }
    return hourlyUsage;
}

std::optional<QString> AgentUsageSnapshot::scanMessage() const
{
    if (!scanStatus)
        return std::nullopt;
    return scanStatus->message();
}

std::optional<double> AgentUsageSnapshot::limitUsedAt(std::optional<double> used, const QDateTime& resetAt,
                                                     const QDateTime& now)
{
    if (resetAt.isValid() && resetAt <= now)
        return std::nullopt;
    return used;
}

QList<AgentActivitySession> AgentUsageSnapshot::activeSessions(const QDateTime& date) const
{
    QList<AgentActivitySession> active;
    for (const AgentActivitySession& session : recentSessions) {
        if (session.isActive(date))
            active.append(session);
    }
    std::stable_sort(active.begin(), active.end(), [](const AgentActivitySession& a, const AgentActivitySession& b) {
        return a.lastActivity > b.lastActivity;
    });
    return active;
}
