#pragma once

#include "AgentUsage/AgentUsageAdapter.h"

#include <QDateTime>
#include <QList>
#include <QString>

// Hermes keeps one row per conversation in the table "sessions" of "state.db" in its folder (the
// scan root). Every row that used tokens becomes one session with one event. One pragma and one
// query per scan, no cache, and nothing counted: a database that cannot be read shows no usage.
class HermesUsageAdapter final : public AgentUsageAdapter {
public:
    HermesUsageAdapter() = default;

    QList<AdapterUsageSession> sessions(const QString& folder, const QDateTime& since) override;
};
