#pragma once

#include "AgentUsage/AgentUsageAdapter.h"
#include "AgentUsage/ListedLogFile.h"
#include "AgentUsage/ParsedLogCache.h"

#include <QList>
#include <QString>

#include <optional>

// Reads WorkBuddy's transcripts: one JSON-lines file per conversation anywhere below the projects
// folder, one event per model reply that carries token usage.
class WorkBuddyUsageAdapter final : public AgentUsageAdapter {
public:
    // Only the newest transcripts modified since the scan's start are read.
    static constexpr qsizetype maximumFiles = 5000;

    WorkBuddyUsageAdapter() = default;

    // One session per transcript with at least one counted reply, the newest file first.
    QList<AdapterUsageSession> sessions(const QString& folder, const QDateTime& since) override;
    void clearCache() override;
    bool leftFilesUnread() const override { return m_leftFilesUnread; }
    std::size_t heldBufferBytes() const override;

private:
    // No value: the transcript holds no counted reply.
    using ParsedTranscript = std::optional<AdapterUsageSession>;

    ParsedTranscript parsedSession(const ListedLogFile& file);

    ParsedLogCache<ParsedTranscript> m_cache;
    bool m_leftFilesUnread = false;
};
