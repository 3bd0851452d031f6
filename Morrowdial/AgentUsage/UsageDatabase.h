#pragma once

#include "AgentUsage/FileStamp.h"
#include "Platform/RegularFile.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QVariantHash>

#include <functional>
#include <memory>
#include <optional>

struct sqlite3;

// One read-only connection to an agent's SQLite database, for one reading pass. It never writes,
// never creates a database and binds no parameters: callers build their SQL from fixed fragments,
// names from fixed lists (checked with columns() first) and numbers they format themselves.
//
// Not thread-safe (the connection is opened without a mutex): create, use and drop it on one
// thread.
class UsageDatabase {
public:
    // One result row by result column name (the AS alias where given). INTEGER gives qint64,
    // FLOAT double, TEXT QString (up to the first NUL, invalid UTF-8 replaced), BLOB QByteArray;
    // NULL gives no entry. Of two columns with one name the later wins unless it is NULL.
    using Row = QVariantHash;
    using RowHandler = std::function<void(const Row& row)>;

    // Nothing when the file cannot be opened; a missing file is never created. A file that is not
    // a database opens, and its first statement fails. Nothing either when the file, or the
    // write-ahead log or index that SQLite would open beside it, is no regular file (a FIFO, a
    // device, a folder): no open ever waits. With Links::refuse a link at `path` is not read;
    // with Links::follow it is resolved once and the file it names is read. Nothing is created
    // beside the database, and neither the database nor its write-ahead log is changed; where
    // both the log and its index (-shm) are there, SQLite may rebuild or update the index, as it
    // does for every reader: an index left by a writer that crashed is rebuilt by the first one.
    static std::unique_ptr<UsageDatabase> open(const QString& path,
                                               RegularFile::Links links = RegularFile::Links::refuse);

    // The database and log that a private copy is made from (see open()), as they stood before
    // the copy.
    struct CopySource {
        FileStamp database;
        FileStamp log;
        friend bool operator==(const CopySource&, const CopySource&) = default;
    };
    // When open() would now read `path` from a private copy, because its writer left a log
    // without its index: the state of the database and the log. Nothing when it would be read in
    // place, or not at all. While it stays the same, so do the rows a copy would give, and a
    // reader may keep what it read instead of copying again (see KeptDatabaseReads).
    static std::optional<CopySource> privateCopySource(const QString& path,
                                                       RegularFile::Links links = RegularFile::Links::refuse);

    // The files a read of a database rests on, as they stand: the database, and the write-ahead
    // log and rollback journal that SQLite reads beside it, each absent or present. Of the log's
    // index (-shm), which every reader may write, only the header: a commit writes its pages into
    // the log first and then makes them visible there, so a log left as it was may hold rows
    // that a read made before that header changed did not see. While all these are as they were,
    // a read gives what it gave then.
    struct Files {
        FileStamp database;
        std::optional<FileStamp> log;
        std::optional<FileStamp> journal;
        // The first copy of the index's header, beside a log.
        QByteArray logIndexHeader;
        // Every one was last changed more than the coarsest step of a file system's time stamps
        // (FileStamp::settledAt()) before they were looked at, so a write made since shows as a
        // new change time, also one that keeps the size and the modification time, and the
        // index's header, beside a log, could be read. A file changed within that step may change
        // again within it unseen.
        bool settled = false;
        // What the files' own bytes say of the last commit, where every commit changes them: a
        // rollback-journal database's header (its change counter), or beside a log and its index
        // the database's header, the log's and the header of the frame the next commit writes.
        // Empty where no such bytes tell every commit (a write-ahead-log database without its log
        // or index, a journal of a transaction under way), or where they were not looked at.
        QByteArray commitMark;
        // The database, held open while its commit mark stands in for stamps that have not
        // settled: a file that takes its place cannot be given its inode meanwhile, so a stamp
        // with the same inode is of the same file. Not compared.
        std::shared_ptr<const RegularFile> heldDatabase;

        // Whether a commit made since these files were looked at shows, even within the step of
        // their stamps: they had settled, or they bear a commit mark.
        bool commitShows() const { return settled || !commitMark.isEmpty(); }

        friend bool operator==(const Files& a, const Files& b)
        {
            return a.database == b.database && a.log == b.log && a.journal == b.journal
                && a.logIndexHeader == b.logIndexHeader && a.commitMark == b.commitMark;
        }
    };
    // When the commit mark is taken: for files that have not settled, or always (to compare with
    // a mark taken before they settled).
    enum class CommitMark { unsettled, always };
    // The files open() would read for `path`, links taken as it takes them, looked at without
    // opening any (but the log's index, and the database and journal where the commit mark is
    // taken): nothing for a database that is no regular file or cannot be looked at.
    static std::optional<Files> files(const QString& path, RegularFile::Links links = RegularFile::Links::refuse,
                                      CommitMark mark = CommitMark::unsettled);
    ~UsageDatabase();
    UsageDatabase(const UsageDatabase&) = delete;
    UsageDatabase& operator=(const UsageDatabase&) = delete;

    // Every connection offers the SQL function usage_digest(value): a digest of a text's or
    // blob's bytes (a number's as its text) below 2^32, NULL for NULL, so that a sum of them over
    // many rows stays within 64 bits and moves when one of the values does.
    static constexpr char digestFunction[] = "usage_digest";

    // Runs the first statement of `sql`, calling `body` once per row as it is stepped. True when
    // the statement ran to its end; false when it did not prepare (then `body` is never called)
    // or a step failed, a lock held past the busy timeout included (rows before it stay
    // delivered). The statement is finalized on every path, also when `body` throws.
    bool rows(const QString& sql, const RowHandler& body);

    // The column names of a table; empty for a missing table or a failing pragma.
    QSet<QString> columns(const QString& table);
    // The columns that lead an index of a table (the first column of each); empty for a table
    // without indexes, a missing table or a failing pragma.
    QSet<QString> indexLeadingColumns(const QString& table);

    // Whether a statement of this connection failed to prepare or stopped before its end (a
    // lock held past the busy timeout, a damaged page): what was read may then be part of it.
    bool hasFailed() const { return m_failed; }

    // True when the database was read without the newest rows of a write-ahead log that its
    // writer left behind without an index: a log too large to copy (see privateCopyLimit).
    bool isIncomplete() const { return m_incomplete; }

    // How long a statement waits for another process's lock before failing.
    static constexpr int busyTimeoutMilliseconds = 250;
    // A log left without its index is read from a private copy of database and log up to this
    // many bytes in all; above it the database is read without the log.
    static constexpr qint64 privateCopyLimit = 512LL * 1024 * 1024;

    // A private copy lives in the temporary folder under "Morrowdial-database-copy-<pid>-…" and
    // is removed once read; a process killed meanwhile leaves it behind, and a copy of a large
    // database on a memory-backed temporary folder holds that much memory. Its reader holds an
    // exclusive flock() on the folder while the copy exists, from before the folder bears that
    // name: it is made as "…-new-XXXXXX" and then renamed. Removes this user's copies, and
    // folders left under the name they are made with, whose lock is free, without waiting for
    // one; the pid in the name does not decide, since the temporary folder may be shared with
    // processes of another PID namespace.
    static void removeLeftCopies();
    static constexpr char copyFolderPrefix[] = "Morrowdial-database-copy-";

    // The quit: a copy being made stops at its next block, and no other is made (open() then gives
    // nothing for a database that needs one). `stopped` false lets copies be made again (tests).
    static void stopCopying(bool stopped = true);
    // The quit, once its deadline has passed: removes the copies this process still holds, whose
    // readers did not end in time. The process ends right after, without waiting for them.
    static void removeCopiesInUse();

private:
    class PrivateCopy;
    UsageDatabase(sqlite3* database, std::unique_ptr<PrivateCopy> privateCopy, bool incomplete);

    sqlite3* m_database;
    // Removed after the connection is closed.
    std::unique_ptr<PrivateCopy> m_privateCopy;
    bool m_incomplete = false;
    bool m_failed = false;
};
