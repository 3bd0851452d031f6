#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The file edge of the screen-time archive: whole reads, atomic private writes, deletion; each
// tells a missing file apart from other failures.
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

    ReadResult read() const;
    // Makes the folder (0700, with missing parents), takes the folder's lock for the life of the
    // process so that a second instance cannot overwrite this one's archive, then writes a
    // temporary 0600 file, flushes it, renames it over the archive and flushes the folder.
    Status write(const QByteArray& bytes, QString* error = nullptr);
    // Takes the folder's lock too: another instance's archive is never deleted.
    Status remove(QString* error = nullptr);

private:
    bool acquireLock(const QByteArray& folder, QString* error);

    QString m_path;
    int m_lockFd = -1;
};
