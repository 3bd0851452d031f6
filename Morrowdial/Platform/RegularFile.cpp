#include "Platform/RegularFile.h"

#include "Platform/DescriptorShortage.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

RegularFile RegularFile::open(const QString& path, Links links)
{
    return openNative(QFile::encodeName(path).constData(), links);
}

RegularFile RegularFile::openNative(const char* path, Links links)
{
    RegularFile file;
    int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (links == Links::refuse)
        flags |= O_NOFOLLOW;
    int fd;
    do {
        fd = ::open(path, flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        file.m_error = errno;
        DescriptorShortage::note(file.m_error);
        return file;
    }
    if (::fstat(fd, &file.m_status) != 0) {
        file.m_error = errno;
        ::close(fd);
        return file;
    }
    if (!S_ISREG(file.m_status.st_mode)) {
        file.m_error = ENODEV;
        ::close(fd);
        return file;
    }
    file.m_fd = fd;
    return file;
}

RegularFile::~RegularFile()
{
    close();
}

RegularFile::RegularFile(RegularFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_error(other.m_error)
    , m_status(other.m_status)
{
}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept
{
    if (this != &other) {
        close();
        m_fd = std::exchange(other.m_fd, -1);
        m_error = other.m_error;
        m_status = other.m_status;
    }
    return *this;
}

void RegularFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd); // a failed close of a file only read loses nothing
    m_fd = -1;
}

int RegularFile::release()
{
    return std::exchange(m_fd, -1);
}

QString RegularFile::errorText() const
{
    if (m_error == ENODEV)
        return QStringLiteral("not a regular file");
    if (m_error == ELOOP)
        return QStringLiteral("a symbolic link");
    return QString::fromLocal8Bit(std::strerror(m_error));
}

std::optional<QByteArray> RegularFile::readAll(qint64 limit) const
{
    if (m_fd < 0)
        return std::nullopt;
    QByteArray bytes;
    // The size is a hint only: the file may grow or shrink while it is read.
    const qint64 expected = qint64(m_status.st_size);
    bytes.reserve(qsizetype(std::min(expected, limit) + 1));
    char buffer[65536];
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(m_fd, buffer, sizeof buffer, offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (n == 0)
            return bytes;
        if (qint64(bytes.size()) + n > limit)
            return std::nullopt;
        bytes.append(buffer, n);
        offset += n;
    }
}
