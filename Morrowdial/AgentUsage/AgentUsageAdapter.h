#pragma once

#include "AgentUsage/AdapterUsageSession.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>

// The contract of an external agent reader. Every call comes from the collector's agent thread,
// one at a time, while access to the folder is held; readers take no locks.
class AgentUsageAdapter {
public:
    virtual ~AgentUsageAdapter() = default;

    // How many sources (files, databases) the last `sessions` call could not read.
    virtual std::int64_t unreadableSourceCount() const { return 0; }

    // Whether the last `sessions` call left files unread because it reads only so many of them.
    virtual bool leftFilesUnread() const { return false; }

    // The sessions below `folder` (the agent's scan root). `since` lets a reader skip sources
    // and sessions with no activity at or after it; a kept session comes with all its events.
    // Never fails: what cannot be read is skipped (and counted by readers that count).
    virtual QList<AdapterUsageSession> sessions(const QString& folder, const QDateTime& since) = 0;

    // Drops every per-file or per-source parse cache, and gives back the parser and line buffers
    // the reader keeps between reads.
    virtual void clearCache() {}

    // The bytes of parser and line buffers the reader keeps between reads.
    virtual std::size_t heldBufferBytes() const { return 0; }
};
