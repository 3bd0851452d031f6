#pragma once

#include "AgentUsage/AgentUsageAdapter.h"
#include "AgentUsage/ArchiveReader.h"
#include "AgentUsage/FileStamp.h"
#include "AgentUsage/JsonLineStreamer.h"
#include "AgentUsage/KeptDatabaseReads.h"
#include "Core/Clock.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantHash>

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>

// One usage event of an OpenClaw record, with the cache writes that its input includes: a copy of
// the event in another session is told by all four of the record's counters.
struct TranscriptEvent {
    AdapterUsageEvent usage;
    std::int64_t cacheWrite = 0;

    friend bool operator==(const TranscriptEvent& a, const TranscriptEvent& b)
    {
        return a.usage.id == b.usage.id && a.usage.date == b.usage.date && a.usage.metrics == b.usage.metrics
            && a.cacheWrite == b.cacheWrite;
    }
};

// The usage events of one OpenClaw source: a transcript file, an archived transcript, a cold
// archive, or one session of the event table. Records without an identifier are told apart by a
// digest of their content and a running number within the source.
class TranscriptUsage {
public:
    explicit TranscriptUsage(JsonLineStreamer& json) : m_json(&json) {}

    // Appends the event of one record, if the record is an assistant message with real token
    // counts. A record that is not JSON fails with a source failure (the parser's complaint), one
    // that is JSON but no object with `invalid`; either makes the whole source unreadable.
    // `fallbackTime` is used when the record carries no time key; invalid when there is none.
    ArchiveResult appendLine(const QByteArray& bytes, const QDateTime& fallbackTime);

    QList<TranscriptEvent> events;
    QHash<QString, std::int64_t> anonymousCounts;

private:
    JsonLineStreamer* m_json;
};

// The reader of the OpenClaw agent. Under the scan root every folder is one OpenClaw agent,
// holding JSON-lines transcripts (plain or zstd) in "sessions" and up to four SQLite stores with
// archived and cold-archived transcripts. A store whose files, and the cold files it named, are as
// they were at its last read gives what it gave then without a query; a changed one is read whole,
// its tables telling nothing of what changed. One malformed record makes its whole source
// unreadable: it is counted and gives nothing, because a half-read transcript would show
// figures that silently shrink. A forked session ("/fork") starts with the copied events of the
// session it came from, with their ids, times and usage unchanged; they count once, as do an
// event and its copy in a store under another session id.
class OpenClawUsageAdapter final : public AgentUsageAdapter {
public:
    // `clock` tells whether a transcript may still be being written.
    explicit OpenClawUsageAdapter(const Clock& clock = Clock::system()) : m_clock(clock) {}

    std::int64_t unreadableSourceCount() const override { return m_unreadableSourceCount; }
    QList<AdapterUsageSession> sessions(const QString& folder, const QDateTime& since) override;
    void clearCache() override
    {
        m_cache.clear();
        m_keptStores.clear();
        m_last.reset();
        m_json.releaseMemory();
    }
    std::size_t heldBufferBytes() const override { return m_json.heldBytes(); }

    // The session a transcript file belongs to, from its name; nothing for a file that is no
    // transcript. "abc.jsonl", "abc.jsonl.zst" and "abc.jsonl.reset.<time stamp>" all give "abc".
    static std::optional<QString> sessionID(const QString& fileName);
    // Whether `file` lies inside `folder` once symbolic links are resolved.
    static bool safelyContained(const QString& file, const QString& folder);

    // Output limits of one source.
    static constexpr qint64 transcriptLimit = 512LL * 1024 * 1024;
    static constexpr qint64 archiveLimit = 64LL * 1024 * 1024;
    static constexpr qint64 eventLimit = 4LL * 1024 * 1024;
    // A plain transcript modified this recently may be caught mid-append.
    static constexpr qint64 liveWindowSeconds = 5 * 60;

    qsizetype cachedFileCount() const { return m_cache.size(); }

private:
    // The events of one session from one source, in reading order: a transcript file's, an
    // archived or cold-archived transcript's, or one session's rows of an event table.
    struct Segment {
        QString session;
        QList<TranscriptEvent> events;
    };
    using Segments = QList<Segment>;

    struct CachedFile {
        FileStamp stamp;
        // Whether the stamp had settled when it was taken (FileStamp::settledAt()): only then does
        // an equal stamp mean the file was left as it was.
        bool settled = false;
        QList<TranscriptEvent> events;
    };

    void readTranscripts(const QString& folder, const QString& prefix, Segments& segments, QSet<QString>& listed);
    // The events of one transcript file; nothing when it cannot be read.
    std::optional<QList<TranscriptEvent>> fileEvents(const QString& path);

    // The cold archive files a store's read looked at, and their state then.
    using ColdFiles = QList<std::pair<QString, std::optional<FileStamp>>>;
    // What one store gave: its events by session (without the agent's prefix), its unreadable
    // sources, and the cold files it named.
    struct StoreRead {
        Segments segments;
        std::int64_t unreadableSourceCount = 0;
        ColdFiles coldFiles;
    };

    // Adds the path of every store it reads to `listed`.
    void readStores(const QString& agentFolder, const QString& prefix, Segments& segments, QSet<QString>& listed);
    KeptDatabaseReads<StoreRead>::Fresh readStore(const QString& store, const QString& agentFolder);
    void readArchives(UsageDatabase& database, Segments& into);
    void readColdArchives(UsageDatabase& database, const QString& directory, Segments& into, ColdFiles& files);
    void readEvents(UsageDatabase& database, Segments& into);
    // The sessions of the segments, each event of a copy left out.
    static QList<AdapterUsageSession> sessionsOf(const Segments& segments, const QDateTime& since);
    // The events of one cold archive row, or nothing when any of its checks fails. A cold file
    // that it looks for is added to `files`.
    std::optional<QList<TranscriptEvent>> coldArchiveEvents(const QVariantHash& row, const QString& directory,
                                                            ColdFiles& files);

    // The last scan's sessions and the segments they came from. A scan that meets the same
    // events in the same order (an unchanged transcript comes from the cache as the very same
    // list) gives the same sessions, so they are not worked out again.
    struct LastScan {
        QDateTime since;
        Segments segments;
        QList<AdapterUsageSession> sessions;
    };

    const Clock& m_clock;
    std::int64_t m_unreadableSourceCount = 0;
    QHash<QString, CachedFile> m_cache;
    KeptDatabaseReads<StoreRead> m_keptStores;
    std::optional<LastScan> m_last;
    JsonLineStreamer m_json;
};
