#pragma once

#include "Platform/RegularFile.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// The file edge of the screen-time archive: whole reads, atomic private writes, deletion; each
// tells a missing file apart from other failures.
//
// One instance of the program owns the archive: the one holding the lock on its folder. The lock
// is taken when the archive is read (or, on a first launch, when this instance makes the folder);
// an instance that did not get it never writes or deletes (Refused), so a second copy of the
// program cannot replace what the first recorded with its own older copy. It may take the lock
// later, once the other has quit, and must then read the archive again before it writes.
//
// Beside the archive lie at times its tails (ArchiveTail): what was recorded after the last
// complete save, written at quit when the final save may not end in time, and what a run that quit
// before it had read the archive recorded.
//
// Not thread-safe: the monitor's writer uses it from its own thread, one call at a time. The tail
// functions and path() touch nothing that the others change, and may be called from any thread.
class ArchiveFile {
public:
    enum class Status {
        Ok,
        Missing,
        Failed,
        // Another instance holds the archive.
        Refused,
    };

    struct ReadResult {
        Status status = Status::Failed;
        QByteArray bytes;
        QString error;
        // The file's size when it was opened.
        qint64 fileSize = 0;
    };

    // The files beside the archive that hold what it lacks.
    enum class Tail {
        // "activity.json.tail": what was recorded after the last complete save (or, written by an
        // earlier release, what a run that quit before it had read the archive recorded).
        afterSave,
        // "activity.json.appends": what runs that quit before they had read the archive recorded;
        // read after the other.
        appends,
    };

    // Brings a file's data (or a folder's names) to the disk: fsync(2), unless tests stand in for
    // a disk that takes long. Gives 0, or -1 with errno set.
    using Flush = std::function<int(int fd)>;

    explicit ArchiveFile(QString path, Flush flush = {});
    ~ArchiveFile();
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;

    const QString& path() const { return m_path; }

    // Anything but a regular file at the path (a FIFO, a folder) fails without waiting.
    ReadResult read() const;
    // The first `size` bytes of the archive, or all of it when it is shorter.
    ReadResult readStart(qint64 size) const;
    // Takes the folder's lock when the folder exists and the lock is not held yet; without a
    // folder the lock is taken by the write that makes it. False while another instance holds it.
    // Taking it removes what cut-short writes left in the folder.
    bool takeLock();
    // Makes the folder (0700, with missing parents) when it is missing, then writes a temporary
    // 0600 file, flushes it, renames it over the archive and flushes the folder. Refused without
    // touching anything while this instance does not hold the lock.
    Status write(const QByteArray& bytes, QString* error = nullptr);
    // Refused the same way without the lock: another instance's archive is never deleted.
    Status remove(QString* error = nullptr);
    // This instance holds the folder's lock.
    bool holdsLock() const { return m_lock == Lock::held; }

    // The tails beside the archive, written into the archive's folder only when it exists: a
    // temporary file renamed into place, then flushed with the folder. In place first: a tail is
    // written at a quit, whose deadline must not pass while its flush waits behind a save's on a
    // busy disk; once renamed it survives the end of the process, and `placed` (when given) is
    // called then. Opened as the archive is read (without waiting, a regular file only), for a
    // read in blocks: a tail may hold part of a month.
    QString tailPath(Tail which = Tail::afterSave) const;
    struct OpenedTail {
        Status status = Status::Failed;
        RegularFile file;
    };
    OpenedTail openTail(Tail which) const;
    Status writeTail(const QByteArray& bytes, Tail which = Tail::afterSave, QString* error = nullptr,
                     const std::function<void()>& placed = {}) const;
    Status removeTail(Tail which) const;
    // Both; Failed when either could not be removed.
    Status removeTails() const;
    // Moves a tail out of the way under a name of its own that nothing of this program removes or
    // reads again (its name, ".set-aside-" and the time), never over an existing file;
    // `aside` receives the name.
    Status setTailAside(Tail which, QString* aside = nullptr) const;

    // The largest archive or tail read: far beyond 30 days of spans.
    static constexpr qint64 maximumSize = 1LL << 30;

private:
    enum class Lock {
        // Not taken yet; the folder did not exist when it was last tried. The write that makes
        // the folder takes the lock.
        folderNotMade,
        held,
        refused,
    };

    Status lockFolder(const QByteArray& folder, QString* error);
    QByteArray folderPath() const;
    // Temporary files are this, then six letters or digits (mkstemp): ".activity.json.saving-".
    QString temporaryPrefix() const;
    // `limit` bytes at most: more fails, unless `partial`, which gives the first `limit`.
    static ReadResult readFile(const QString& path, qint64 limit, bool partial = false);
    // The temporary file, flush, rename and folder flush of every write into the folder; with
    // `placed`, the rename before the flushes, and `placed` called once it is done.
    Status replace(const QByteArray& path, const QByteArray& bytes, int folderFd, QString* error,
                   const std::function<void()>* placed = nullptr) const;
    int flush(int fd) const;

    QString m_path;
    Flush m_flush;
    Lock m_lock = Lock::folderNotMade;
    int m_lockFd = -1;
};
