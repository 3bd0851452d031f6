#pragma once

#include "AgentUsage/AgentUsageAdapter.h"
#include "AgentUsage/JsonLineStreamer.h"

#include <QHash>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <string_view>

// Reads Qwen Office's segment logs: one folder per session below the scan root, holding a
// "segments" folder of JSON-lines files with one "model.response.completed" record per model
// response.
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
    struct SegmentFile {
        QString path;
        std::int64_t modifiedNanoseconds = 0;
        std::int64_t size = 0;
    };
    struct FileSignature {
        std::int64_t modifiedNanoseconds = 0;
        std::int64_t size = 0;
        friend bool operator==(const FileSignature&, const FileSignature&) = default;
    };
    struct ParsedSegmentFile {
        QString sessionId;
        // Ascending by date; the first record of an identity in the file won.
        QList<AdapterUsageEvent> events;
    };
    struct CachedSegmentFile {
        FileSignature signature;
        ParsedSegmentFile parsed;
    };

    // `capped` tells whether maximumFiles left such files out.
    static QList<SegmentFile> recentSegmentFiles(const QString& folder, const QDateTime& since, bool& capped);
    ParsedSegmentFile parsedSegmentFile(const SegmentFile& file, QHash<QString, CachedSegmentFile>& kept);

    QHash<QString, CachedSegmentFile> m_cache;
    bool m_leftFilesUnread = false;
    JsonLineStreamer m_streamer;
};
