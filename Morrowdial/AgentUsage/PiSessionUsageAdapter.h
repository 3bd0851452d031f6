#pragma once

#include "AgentUsage/AgentUsageAdapter.h"
#include "AgentUsage/FileStamp.h"

#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

// Reads Pi's session files: every "jsonl" file below the scan root is one session, named "pi:" and
// the file name; files of the same name in different folders form one session.
class PiSessionUsageAdapter final : public AgentUsageAdapter {
public:
    PiSessionUsageAdapter() = default;

    // The sessions with an event at or after `since`, sorted by identifier, each with all its
    // events (older ones too) sorted by time.
    QList<AdapterUsageSession> sessions(const QString& folder, const QDateTime& since) override;
    void clearCache() override;
    std::size_t heldBufferBytes() const override;

private:
    struct Cached {
        // The file as it was read; its parse stands while the file's stamp holds.
        FileStamp signature;
        // The newest record of the file, replaced ones included; invalid when there is none.
        QDateTime newestEvent;
        // The file's events with a repeated identity settled (the later record wins), ascending
        // by date.
        QList<AdapterUsageEvent> events;
        // Per event, a digest of its identity, time and usage, which a copy of the record in a
        // forked file shares; 0 for an identity made up from the record's place in this file.
        std::vector<std::uint64_t> copyKeys;
    };
    struct Listed {
        QString path;
        Cached entry;
    };

    // The file's events; `complete` tells whether it was read to its end.
    static Cached parsedFile(const QString& path, bool* complete);
    // For each listed file and event, whether the event is counted there: a record copied into
    // several files counts in the session that began first.
    static std::vector<std::vector<bool>> ownedEvents(const std::vector<Listed>& files);

    QHash<QString, Cached> m_cache;
    // The last result and the listing it came from: an unchanged tree is answered without
    // looking at its events again.
    struct Memo {
        QString folder;
        QDateTime since;
        std::vector<std::pair<QString, FileStamp>> files;
        QList<AdapterUsageSession> sessions;
    };
    std::optional<Memo> m_memo;
};
