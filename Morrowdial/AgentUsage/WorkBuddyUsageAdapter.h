#pragma once

#include "AgentUsage/AgentUsageAdapter.h"

#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

// Reads WorkBuddy's transcripts: one JSON-lines file per conversation anywhere below the projects
// folder, one event per assistant message that carries token usage.
class WorkBuddyUsageAdapter final : public AgentUsageAdapter {
public:
    // Only the newest transcripts modified since the scan's start are read.
    static constexpr qsizetype maximumFiles = 5000;

    WorkBuddyUsageAdapter() = default;

    // One session per transcript with at least one counted message, the newest file first.
    QList<AdapterUsageSession> sessions(const QString& folder, const QDateTime& since) override;
    void clearCache() override;
    bool leftFilesUnread() const override { return m_leftFilesUnread; }
    std::size_t heldBufferBytes() const override;

private:
    struct SessionFile {
        QString path;
        std::int64_t modifiedNanoseconds = 0;
        std::int64_t size = 0;
    };
    struct FileSignature {
        std::int64_t modifiedNanoseconds = 0;
        std::int64_t size = 0;
        friend bool operator==(const FileSignature&, const FileSignature&) = default;
    };
    struct CachedSessionFile {
        FileSignature signature;
        // No value: the transcript holds no counted message.
        std::optional<AdapterUsageSession> session;
    };

    // `capped` tells whether maximumFiles left such files out.
    static QList<SessionFile> recentJSONLFiles(const QString& folder, const QDateTime& since, bool& capped);
    std::optional<AdapterUsageSession> parsedSession(const SessionFile& file, QHash<QString, CachedSessionFile>& kept);

    QHash<QString, CachedSessionFile> m_cache;
    bool m_leftFilesUnread = false;
};
