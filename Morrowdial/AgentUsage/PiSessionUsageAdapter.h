#pragma once

#include "AgentUsage/AgentUsageAdapter.h"

#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>

// Reads Pi's session files: every "jsonl" file below the scan root is one session, named "pi:" and
// the file name; files of the same name in different folders form one session.
class PiSessionUsageAdapter final : public AgentUsageAdapter {
public:
    PiSessionUsageAdapter() = default;

    // The sessions with an event at or after `since`, sorted by identifier, each with all its
    // events (older ones too) sorted by time.
    QList<AdapterUsageSession> sessions(const QString& folder, const QDateTime& since) override;
    void clearCache() override;

private:
    struct Cached {
        std::int64_t modifiedNanoseconds = 0;
        std::int64_t size = 0;
        // The newest record of the file, replaced ones included; invalid when there is none.
        QDateTime newestEvent;
        // The file's events with a repeated identity settled (the later record wins), ascending
        // by date.
        QList<AdapterUsageEvent> events;
    };

    // The file's events; `complete` tells whether it was read to its end.
    static Cached parsedFile(const QString& path, bool* complete);

    QHash<QString, Cached> m_cache;
};
