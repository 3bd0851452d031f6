#pragma once

#include "AgentUsage/AgentUsageAdapter.h"
#include "AgentUsage/JsonLineStreamer.h"
#include "AgentUsage/ListedLogFile.h"
#include "AgentUsage/ParsedLogCache.h"

#include <QList>
#include <QString>

#include <cstddef>
#include <optional>
#include <string_view>

// Reads Qwen Office's segment logs: one folder per session below the scan root, holding a
// "segments" folder of JSON-lines files with one "model.response.completed" record per model
// request (a failed request writes a record of another type).
class QwenOfficeUsageAdapter final : public AgentUsageAdapter {
public:
    // Only the newest segment files modified since the scan's start are read.
    static constexpr qsizetype maximumFiles = 5000;
    static constexpr std::size_t lineCap = std::size_t(4) << 20;
    static constexpr std::string_view completionNeedle = "\"model.response.completed\"";

    QwenOfficeUsageAdapter() = default;

    // One session per session folder with at least one usage event in a listed segment file, in no
    // particular order; a listed file contributes all its events, older ones included.
    QList<AdapterUsageSession> sessions(const QString& folder, const QDateTime& since) override;
    void clearCache() override;
    bool leftFilesUnread() const override { return m_leftFilesUnread; }
    std::size_t heldBufferBytes() const override { return m_streamer.heldBytes(); }

private:
    struct ParsedSegmentFile {
        QString sessionId;
        // Ascending by date; the first record of an identity in the file won.
        QList<AdapterUsageEvent> events;
    };

    ParsedSegmentFile parsedSegmentFile(const ListedLogFile& file);

    ParsedLogCache<ParsedSegmentFile> m_cache;
    // What the last scan gave, while its files stay as they were.
    std::optional<QList<AdapterUsageSession>> m_lastSessions;
    bool m_leftFilesUnread = false;
    JsonLineStreamer m_streamer;
};
