#pragma once

#include "AgentUsage/UsageDatabase.h"
#include "Platform/DescriptorShortage.h"
#include "Platform/RegularFile.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

// What a reader last read of each database, by path, so that a database left as it was costs no
// query, nor even an open of it, on the next scan: while the database, its log, its journal and
// the log index's header are as they were before that read (UsageDatabase::Files), it gives what
// it gave then. A changed one is read again, with what was kept at hand for a reader that can
// tell from the database what changed since. A read made within the step of a file system's time
// stamps after a change stands on the database's commit mark where it has one, so that a change
// costs one read; such a read holds its database open, for at most maxHeldDatabases databases.
template <typename Result>
class KeptDatabaseReads {
public:
    // The databases held open at once for reads that stand on their commit marks: those changed
    // last. Any other is read again until a read finds its files settled, as without a mark
    // (UsageDatabase::Files::commitShows()): one read more where scans lie further apart than that
    // step. So the descriptors held follow what changes now, never the number of databases: an
    // agent that writes to hundreds of them within the step of one scan would otherwise have one
    // held for each.
    static constexpr int maxHeldDatabases = 16;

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
    // null) to read only what changed since. A read during which an open on this thread was refused
    // for want of a descriptor (DescriptorShortage) is never kept, whatever it gave.
    template <typename StillFits, typename ReadNow>
    Result read(const QString& path, RegularFile::Links links, StillFits stillFits, ReadNow readNow)
    {
        const std::uint64_t shortBefore = DescriptorShortage::metOnThisThread();
        // Taken before the read: a change made while it runs shows as a new state next time.
        std::optional<UsageDatabase::Files> files = UsageDatabase::files(path, links);
        const auto entry = m_entries.find(path);
        const bool known = entry != m_entries.end();
        // Files that have settled since a read kept on their commit mark are taken with the mark
        // once more, to compare.
        if (files && known && files->settled && !entry->files.settled && !entry->files.commitMark.isEmpty())
            files = UsageDatabase::files(path, links, UsageDatabase::CommitMark::always);
        if (files && known && entry->files.commitShows() && entry->files == *files && stillFits(entry->result)) {
            if (files->settled) {
                entry->files = keptAs(*files);
                m_held.removeOne(path);
            }
            return entry->result;
        }
        // A database that must be read from a private copy (its writer left a log without its
        // index) keeps a failed read too: copying again would fail again, and could fill the
        // temporary folder on every scan.
        const bool copied = files && UsageDatabase::privateCopySource(path, links).has_value();
        Fresh fresh = readNow(known ? &entry->result : nullptr);
        // Unless the files, the copy or SQLite's own could not be opened for want of a
        // descriptor: they may well be there, and the next read, with descriptors back, would
        // find them. Kept, such a read would stand for the files until they changed.
        const bool shortOfDescriptors = DescriptorShortage::metOnThisThread() != shortBefore;
        if (!files) {
            m_entries.remove(path);
            m_held.removeOne(path);
        } else if (!shortOfDescriptors && (fresh.whole || copied)) {
            keep(path, Entry{keptAs(*files), fresh.result});
        }
        return std::move(fresh.result);
    }

    // Lets go of every database but those in `paths`, the ones the last scan looked at.
    void retain(const QSet<QString>& paths)
    {
        m_entries.removeIf([&paths](const auto& entry) { return !paths.contains(entry.key()); });
        m_held.removeIf([&paths](const QString& path) { return !paths.contains(path); });
    }

    void clear()
    {
        m_entries.clear();
        m_held.clear();
    }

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

    // When the database, its log or its journal last changed.
    static std::int64_t lastChange(const UsageDatabase::Files& files)
    {
        std::int64_t last = files.database.changedNanoseconds;
        for (const std::optional<FileStamp>& stamp : {files.log, files.journal})
            last = stamp ? std::max(last, stamp->changedNanoseconds) : last;
        return last;
    }

    // Beyond the bound, the database changed least recently is let go of, and its read is then
    // kept as one made before its files settled, which never stands. Of two changed at the same
    // time the one held longer stays, so that databases read again at every scan do not take
    // turns in being held.
    void keep(const QString& path, Entry entry)
    {
        m_held.removeOne(path);
        const bool holds = entry.files.heldDatabase != nullptr;
        m_entries.insert(path, std::move(entry));
        if (!holds)
            return;
        m_held.append(path);
        if (m_held.size() <= maxHeldDatabases)
            return;
        qsizetype oldest = 0;
        std::int64_t oldestChange = std::numeric_limits<std::int64_t>::max();
        for (qsizetype i = 0; i < m_held.size(); ++i) {
            const std::int64_t change = lastChange(m_entries.constFind(m_held[i])->files);
            if (change <= oldestChange) {
                oldest = i;
                oldestChange = change;
            }
        }
        Entry& released = m_entries[m_held[oldest]];
        released.files.commitMark.clear();
        released.files.heldDatabase.reset();
        m_held.removeAt(oldest);
    }

    QHash<QString, Entry> m_entries;
    // The paths whose entries hold their database open, in the order they were kept.
    QStringList m_held;
};
