#pragma once

#include "AgentUsage/UsageDatabase.h"
#include "Platform/RegularFile.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <optional>
#include <utility>

// What a reader keeps of the databases it had to read from a private copy (their writer left a
// log without its index), by database path, so that such a database is copied once per state of
// it and its log rather than on every scan. The reader's result is kept, not the copy: the copy
// is as large as the database, and in a temporary folder held in memory it would cost as much.
template <typename Result>
class KeptDatabaseReads {
public:
    // The result of `readNow()` for the database at `path`. A result kept for it stands instead
    // while the database and its log are as they were when it was read and `stillFits(result)`
    // says it answers this read too (say, for the same starting time). A failed read is kept
    // too: copying again would fail again, and could fill the temporary folder on every scan.
    template <typename StillFits, typename ReadNow>
    Result read(const QString& path, RegularFile::Links links, StillFits stillFits, ReadNow readNow)
    {
        // Taken before the read: a change made while it runs shows as a new state next time.
        const std::optional<UsageDatabase::CopySource> source = UsageDatabase::privateCopySource(path, links);
        const auto entry = m_entries.constFind(path);
        if (source && entry != m_entries.cend() && entry->source == *source && stillFits(entry->result))
            return entry->result;
        Result result = readNow();
        if (source)
            m_entries.insert(path, Entry{*source, result});
        else
            m_entries.remove(path);
        return result;
    }

    // Lets go of every database but those in `paths`, the ones the last scan looked at.
    void retain(const QSet<QString>& paths)
    {
        m_entries.removeIf([&paths](const auto& entry) { return !paths.contains(entry.key()); });
    }

    void clear() { m_entries.clear(); }

private:
    struct Entry {
        UsageDatabase::CopySource source;
        Result result;
    };
    QHash<QString, Entry> m_entries;
};
