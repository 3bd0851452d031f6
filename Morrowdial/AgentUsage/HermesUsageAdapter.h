#pragma once

#include "AgentUsage/AgentUsageAdapter.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>

// Hermes keeps one row per conversation in the table "sessions" of "state.db" in its folder (the
// scan root). Every row that used tokens becomes one session with one event. One pragma and one
// query per scan, no cache. A database that cannot be read shows no usage and is not counted;
// the one source counted is a database read without the rows of a log too large to copy, whose
// figures would otherwise look complete.
class HermesUsageAdapter final : public AgentUsageAdapter {
public:
    HermesUsageAdapter() = default;

    std::int64_t unreadableSourceCount() const override { return m_unreadableSourceCount; }
    QList<AdapterUsageSession> sessions(const QString& folder, const QDateTime& since) override;

private:
    std::int64_t m_unreadableSourceCount = 0;
};
