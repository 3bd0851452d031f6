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
// tell from the database what changed since. A read made within the step of a file system's time
// stamps after a change stands on the database's commit mark where it has one, so that a change
// costs one read.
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
    // they were and a commit since would show (UsageDatabase::Files::commitShows(): their stamps
    // had settled, or they bore a commit mark, found again), and `stillFits(kept)` (say, read for
    // the same starting time). Otherwise `readNow(previous)` reads it, given the kept result (or
    // null) to read only what changed since.
    template <typename StillFits, typename ReadNow>
    Result read(const QString& path, RegularFile::Links links, StillFits stillFits, ReadNow readNow)
    {
        // Taken before the read: a change made while it runs shows as a new state next time.
        std::optional<UsageDatabase::Files> files = UsageDatabase::files(path, links);
        const auto entry = m_entries.find(path);
        const bool known = entry != m_entries.end();
        // Files that have settled since a read kept on their commit mark are taken with the mark
        // once more, to compare.
        if (files && known && files->settled && !entry->files.settled && !entry->files.commitMark.isEmpty())
            files = UsageDatabase::files(path, links, UsageDatabase::CommitMark::always);
        if (files && known && entry->files.commitShows() && entry->files == *files && stillFits(entry->result)) {
            if (files->settled)
                entry->files = keptAs(*files);
            return entry->result;
        }
        // A database that must be read from a private copy (its writer left a log without its
        // index) keeps a failed read too: copying again would fail again, and could fill the
        // temporary folder on every scan.
        const bool copied = files && UsageDatabase::privateCopySource(path, links).has_value();
        Fresh fresh = readNow(known ? &entry->result : nullptr);
        if (!files)
            m_entries.remove(path);
        else if (fresh.whole || copied)
            m_entries.insert(path, Entry{keptAs(*files), fresh.result});
        return std::move(fresh.result);
    }

    // Lets go of every database but those in `paths`, the ones the last scan looked at.
    void retain(const QSet<QString>& paths)
    {
        m_entries.removeIf([&paths](const auto& entry) { return !paths.contains(entry.key()); });
    }

    void clear() { m_entries.clear(); }

private:
    // Files as an entry keeps them: once settled, their stamps alone tell a change, and neither
    // the commit mark nor the database held open for it is needed.
    static UsageDatabase::Files keptAs(UsageDatabase::Files files)
    {
        if (files.settled) {
            files.commitMark.clear();
            files.heldDatabase.reset();
        }
        return files;
    }

    struct Entry {
        UsageDatabase::Files files;
        Result result;
    };
    QHash<QString, Entry> m_entries;
};
