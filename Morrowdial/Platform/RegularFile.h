#pragma once

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <optional>
#include <sys/stat.h>

// A file opened for reading that is known to be a regular file. The open never waits: a FIFO,
// a device or a socket put where a log, a database or a settings file belongs is opened with
// O_NONBLOCK and then refused, so it cannot hold a thread in open() or read(). The type is taken
// from the opened descriptor, not from the path, so a file swapped in after a listing or a
// stat() is caught as well.
class RegularFile {
public:
    enum class Links {
        // O_NOFOLLOW: a link in the last component is refused (ELOOP).
        refuse,
        follow,
    };

    // Nothing is opened when the path is missing, is not a regular file, is a link that
    // `links` refuses, or cannot be opened; error() then says why.
    static RegularFile open(const QString& path, Links links);
    static RegularFile openNative(const char* path, Links links);

    RegularFile() = default;
    ~RegularFile();
    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int descriptor() const { return m_fd; }
    // The descriptor's fstat, taken at open.
    const struct stat& status() const { return m_status; }

    // errno of the failed open; EFTYPE-like failures (not a regular file) give ENODEV.
    int error() const { return m_error; }
    // Nothing stands at the path (or a folder of it is missing or is a file).
    bool isMissing() const { return m_error == ENOENT || m_error == ENOTDIR; }
    QString errorText() const;

    // The whole content from the start, at most `limit` bytes; nothing when a read fails or the
    // file holds more than `limit` bytes.
    std::optional<QByteArray> readAll(qint64 limit) const;

    // Gives up the descriptor without closing it.
    int release();

private:
    void close();

    int m_fd = -1;
    int m_error = 0;
    struct stat m_status {};
};
