#include "AgentUsage/AdapterUsageSession.h"

AgentTokenMetrics AdapterUsageSession::metrics() const
{
    AgentTokenMetrics sum = AgentTokenMetrics::zero();
    for (const AdapterUsageEvent& event : events)
        sum += event.metrics;
    return sum;
}

QDateTime AdapterUsageSession::lastActivity() const
{
    if (activityDate.isValid())
        return activityDate;
    QDateTime newest;
    for (const AdapterUsageEvent& event : events) {
        if (event.date.isValid() && (!newest.isValid() || event.date > newest))
            newest = event.date;
    }
    return newest;
}
