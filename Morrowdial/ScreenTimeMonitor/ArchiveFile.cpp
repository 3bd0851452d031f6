#include "ScreenTimeMonitor/ArchiveFile.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString errnoText(const char* what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

bool makeFolders(const QByteArray& path)
{
    if (path.isEmpty())
        return false;
    struct stat st{};
    if (::stat(path.constData(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const qsizetype slash = path.lastIndexOf('/');
    if (slash > 0 && !makeFolders(path.left(slash)))
        return false;
    return ::mkdir(path.constData(), 0700) == 0 || errno == EEXIST;
}

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}

} // namespace

ArchiveFile::ArchiveFile(QString path)
    : m_path(std::move(path))
{
}

ArchiveFile::~ArchiveFile()
{
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

ArchiveFile::ReadResult ArchiveFile::read() const
{
    ReadResult result;
    if (m_path.isEmpty()) {
        result.error = QStringLiteral("no data folder");
        return result;
    }
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A file where a folder of the path should be means there is no archive either.
        result.status = errno == ENOENT || errno == ENOTDIR ? Status::Missing : Status::Failed;
        result.error = errnoText("open");
        return result;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            result.error = errnoText("read");
            ::close(fd);
            return result;
        }
        if (n == 0)
            break;
        result.bytes.append(buffer, n);
    }
    ::close(fd);
    result.status = Status::Ok;
    return result;
}

bool ArchiveFile::acquireLock(const QByteArray& folder, QString* error)
{
    if (m_lockFd >= 0)
        return true;
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = errnoText("open folder");
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (error)
            *error = errno == EWOULDBLOCK ? QStringLiteral("another instance keeps this archive") : errnoText("flock");
        ::close(fd);
        return false;
    }
    m_lockFd = fd;
    // Temporary files of an instance that was killed mid-write; with the lock held no other
    // writer can own one.
    const QFileInfo info(m_path);
    const QStringList stale = info.dir().entryList({info.fileName() + QStringLiteral(".??????")}, QDir::Files | QDir::Hidden);
    for (const QString& name : stale)
        QFile::remove(info.dir().filePath(name));
    return true;
}

ArchiveFile::Status ArchiveFile::write(const QByteArray& bytes, QString* error)
{
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return Status::Failed;
    };
    if (m_path.isEmpty())
        return fail(QStringLiteral("no data folder"));
    const QByteArray path = QFile::encodeName(m_path);
    const QByteArray folder = path.left(std::max<qsizetype>(path.lastIndexOf('/'), 0));
    if (!makeFolders(folder))
        return fail(errnoText("mkdir"));

    if (!acquireLock(folder, error))
        return Status::Failed;

    QByteArray temporary = path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(errnoText("create"));
    auto abandon = [&](const char* what) {
        const QString text = errnoText(what);
        ::close(fd);
        ::unlink(temporary.constData());
        return fail(text);
    };
    if (::fchmod(fd, 0600) != 0)
        return abandon("chmod");
    if (!writeAll(fd, bytes))
        return abandon("write");
    if (::fsync(fd) != 0)
        return abandon("fsync");
    if (::close(fd) != 0) {
        const QString text = errnoText("close");
        ::unlink(temporary.constData());
        return fail(text);
    }
    if (::rename(temporary.constData(), path.constData()) != 0) {
        const QString text = errnoText("rename");
        ::unlink(temporary.constData());
        return fail(text);
    }
    // The rename itself must reach the disk, or a crash can bring back the old file or none.
    ::fsync(m_lockFd);
    return Status::Ok;
}

ArchiveFile::Status ArchiveFile::remove(QString* error)
{
    if (m_path.isEmpty())
        return Status::Missing;
    // Another running instance's archive is not this one's to delete.
    const QByteArray path = QFile::encodeName(m_path);
    const QByteArray folder = path.left(std::max<qsizetype>(path.lastIndexOf('/'), 0));
    struct stat st{};
    if (::stat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode) && !acquireLock(folder, error))
        return Status::Failed;
    if (::unlink(QFile::encodeName(m_path).constData()) == 0)
        return Status::Ok;
    const bool missing = errno == ENOENT || errno == ENOTDIR;
    if (error)
        *error = errnoText("unlink");
    return missing ? Status::Missing : Status::Failed;
}
