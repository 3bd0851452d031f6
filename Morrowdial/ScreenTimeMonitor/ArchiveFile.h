#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The file edge of the screen-time archive: whole reads, atomic private writes, deletion; each
// tells a missing file apart from other failures.
//
// One instance of the program owns the archive: the one holding the lock on its folder. The lock
// is taken at start (or, on a first launch, when this instance makes the folder); an instance
// that did not get it never writes or deletes, so a second copy of the program cannot replace
// what the first recorded with its own older copy, not even after the first has quit.
//
// Not thread-safe: the monitor's writer uses it from its own thread, one call at a time.
class ArchiveFile {
public:
    enum class Status { Ok, Missing, Failed };

    struct ReadResult {
        Status status = Status::Failed;
        QByteArray bytes;
        QString error;
    };

    explicit ArchiveFile(QString path);
    ~ArchiveFile();
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;

    const QString& path() const { return m_path; }

    // Anything but a regular file at the path (a FIFO, a folder) fails without waiting.
    ReadResult read() const;
    // Takes the folder's lock when the folder exists; without a folder the lock is taken by the
    // write that makes it. Either way, once refused it is never tried again.
    void lockAtStart();
    // Makes the folder (0700, with missing parents) when it is missing, then writes a temporary
    // 0600 file, flushes it, renames it over the archive and flushes the folder. Fails without
    // touching anything while this instance does not hold the lock.
    Status write(const QByteArray& bytes, QString* error = nullptr);
    // Fails the same way without the lock: another instance's archive is never deleted.
    Status remove(QString* error = nullptr);

    // The largest archive read: far beyond 30 days of spans.
    static constexpr qint64 maximumSize = 1LL << 30;

private:
    enum class Lock {
        // The folder did not exist at start: the write that makes it takes the lock.
        folderNotMade,
        held,
        refused,
    };

    bool lockFolder(const QByteArray& folder, QString* error);
    QByteArray folderPath() const;
    // Temporary files are this, then six letters or digits (mkstemp): ".activity.json.saving-".
    QString temporaryPrefix() const;

    QString m_path;
    Lock m_lock = Lock::folderNotMade;
    int m_lockFd = -1;
};
