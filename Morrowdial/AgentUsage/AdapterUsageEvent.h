#pragma once

#include "Core/AgentTokenMetrics.h"

#include <QDateTime>
#include <QString>

// One usage record of an agent; readers leave `metrics.sessionCount` at 0.
struct AdapterUsageEvent {
    // Two events of one session with the same id are the same event.
    QString id;
    QDateTime date;
    AgentTokenMetrics metrics;
};
