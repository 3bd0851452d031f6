#pragma once

#include "AgentUsage/AgentUsageAdapter.h"
#include "AgentUsage/JsonLineStreamer.h"
#include "AgentUsage/KeptDatabaseReads.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>

// OpenCode keeps its conversations in "opencode.db" or, in older installations, as one JSON file
// per message below "storage/message", both directly in its data folder (the scan root). Every
// assistant message with token counts becomes one event, grouped per OpenCode session. Every scan
// reads the database (or all message files) again, except a database that must be read from a
// private copy: its result is kept while the database and its log stay as they are.
class OpenCodeUsageAdapter final : public AgentUsageAdapter {
public:
    OpenCodeUsageAdapter() = default;

    std::int64_t unreadableSourceCount() const override { return m_unreadableSourceCount; }
    QList<AdapterUsageSession> sessions(const QString& folder, const QDateTime& since) override;
    // Lets go of a kept result and gives back the parser's storage.
    void clearCache() override
    {
        m_keptReads.clear();
        m_json.releaseMemory();
    }
    std::size_t heldBufferBytes() const override { return m_json.heldBytes(); }

    // Message files larger than this are not read.
    static constexpr qint64 maxMessageFileSize = 16 * 1024 * 1024;

private:
    using Pairs = QList<std::pair<QString, AdapterUsageEvent>>;

    // The result of one read of a database, kept while it stands for the database's state.
    struct DatabaseRead {
        QDateTime since;
        Pairs pairs;
        std::int64_t unreadableSourceCount = 0;
    };

    Pairs readDatabase(const QString& path, const QDateTime& since);
    Pairs queryDatabase(const QString& path, const QDateTime& since);
    Pairs readMessageFiles(const QString& folder);
    static std::optional<AdapterUsageEvent> event(const QString& id, const QDateTime& date,
                                                  simdjson::dom::object tokens);

    std::int64_t m_unreadableSourceCount = 0;
    KeptDatabaseReads<DatabaseRead> m_keptReads;
    JsonLineStreamer m_json;
};
