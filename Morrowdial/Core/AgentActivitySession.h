#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>

// One agent session seen in the logs.
struct AgentActivitySession {
    // "<provider>:<session>", unique across agents.
    QString id;
    QString providerID;
    QString sessionID;
    QDateTime lastActivity;
    std::int64_t totalTokens = 0;

    // Active for 300 seconds after its last activity; activity after `date` (a clock that went
    // back) is not active.
    bool isActive(const QDateTime& date) const
    {
        const qint64 age = lastActivity.msecsTo(date);
        return lastActivity.isValid() && date.isValid() && age >= 0 && age < 300'000;
    }

    friend bool operator==(const AgentActivitySession&, const AgentActivitySession&) = default;
};
