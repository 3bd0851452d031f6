#pragma once

#include "AgentUsage/AdapterUsageEvent.h"

#include <QDateTime>
#include <QList>
#include <QString>

// One session of an agent as a reader reports it.
struct AdapterUsageSession {
    // Unique within the agent; the collector prefixes the agent's identifier.
    QString id;
    // Ascending by date when built by LocalUsageReader::grouped.
    QList<AdapterUsageEvent> events;
    // A last-activity time the reader knows apart from the events; invalid when none.
    QDateTime activityDate;

    // The events' metrics added up, in list order.
    AgentTokenMetrics metrics() const;
    // `activityDate` when valid, else the newest event date; invalid when neither exists.
    QDateTime lastActivity() const;
};
