#pragma once

#include "AgentUsage/UsageDatabase.h"
#include "Platform/RegularFile.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <optional>
#include <utility>

// What a reader last read of each database, by path, so that a database left as it was costs no
// query, nor even an open of it, on the next scan: while the database, its log, its journal and
// the log index's header are as they were before that read (UsageDatabase::Files), it gives what
// it gave then. A changed one is read again, with what was kept at hand for a reader that can
// tell from the database what changed since.
template <typename Result>
class KeptDatabaseReads {
public:
    // What a read gave, and whether it stands for the state of the files it was made from: not
    // so for a read that a statement's failure cut short (another process's lock, say), which is
    // made again next time.
    struct Fresh {
        Result result;
        bool whole = true;
    };

    // The result for the database at `path`. What was kept for it stands while its files are as
    // they were, were settled then, and `stillFits(kept)` (say, read for the same starting time).
    // Otherwise `readNow(previous)` reads it, given the kept result (or null) to read only what
    // changed since.
    template <typename StillFits, typename ReadNow>
    Result read(const QString& path, RegularFile::Links links, StillFits stillFits, ReadNow readNow)
    {
        // Taken before the read: a change made while it runs shows as a new state next time.
        const std::optional<UsageDatabase::Files> files = UsageDatabase::files(path, links);
        const auto entry = m_entries.constFind(path);
        const bool known = entry != m_entries.cend();
        if (files && known && entry->files.settled && entry->files == *files && stillFits(entry->result))
            return entry->result;
        // A database that must be read from a private copy (its writer left a log without its
        // index) keeps a failed read too: copying again would fail again, and could fill the
        // temporary folder on every scan.
        const bool copied = files && UsageDatabase::privateCopySource(path, links).has_value();
        Fresh fresh = readNow(known ? &entry->result : nullptr);
        if (!files)
            m_entries.remove(path);
        else if (fresh.whole || copied)
            m_entries.insert(path, Entry{*files, fresh.result});
        return std::move(fresh.result);
    }

    // Lets go of every database but those in `paths`, the ones the last scan looked at.
    void retain(const QSet<QString>& paths)
    {
        m_entries.removeIf([&paths](const auto& entry) { return !paths.contains(entry.key()); });
    }

    void clear() { m_entries.clear(); }

private:
    struct Entry {
        UsageDatabase::Files files;
        Result result;
    };
    QHash<QString, Entry> m_entries;
};
