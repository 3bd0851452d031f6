#pragma once

#include "AgentUsage/AgentUsageAdapter.h"
#include "AgentUsage/KeptDatabaseReads.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>

// Hermes keeps one row per conversation in the table "sessions" of "state.db" in its folder (the
// scan root). Every row that used tokens becomes one session with one event. A read is one pragma
// and one query, kept while the database, its log and its journal stay as they are: an unchanged
// database costs no query. The table tells nothing of what changed in it, so a changed database
// is read whole. A database that cannot be read shows no usage and is not counted; the one source
// counted is a database read without the rows of a log too large to copy, whose figures would
// otherwise look complete.
class HermesUsageAdapter final : public AgentUsageAdapter {
public:
    HermesUsageAdapter() = default;

    std::int64_t unreadableSourceCount() const override { return m_unreadableSourceCount; }
    QList<AdapterUsageSession> sessions(const QString& folder, const QDateTime& since) override;
    // Lets go of a kept result.
    void clearCache() override { m_keptReads.clear(); }

private:
    // The result of one read of the database, kept while it stands for the database's state.
    struct DatabaseRead {
        QDateTime since;
        QList<AdapterUsageSession> sessions;
        std::int64_t unreadableSourceCount = 0;
    };

    KeptDatabaseReads<DatabaseRead>::Fresh queryDatabase(const QString& path, const QDateTime& since);

    std::int64_t m_unreadableSourceCount = 0;
    KeptDatabaseReads<DatabaseRead> m_keptReads;
};
