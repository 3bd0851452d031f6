#pragma once

#include "Core/AgentTokenMetrics.h"

#include <QDateTime>
#include <QTimeZone>

// One point of a trend series: the start of an hour or a day and the usage counted in it. The
// start is the identity, so the buckets of one series have distinct starts.
class AgentUsageBucket {
public:
    AgentUsageBucket(QDateTime start, AgentTokenMetrics metrics = {})
        : m_start(std::move(start))
        , metrics(metrics)
    {
    }

    const QDateTime& start() const { return m_start; }
    const QDateTime& id() const { return m_start; }

private:
    QDateTime m_start;

public:
    AgentTokenMetrics metrics;

    friend bool operator==(const AgentUsageBucket& a, const AgentUsageBucket& b)
    {
        return a.m_start == b.m_start && a.metrics == b.metrics;
    }
};
