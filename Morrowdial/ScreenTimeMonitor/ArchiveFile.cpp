#include "ScreenTimeMonitor/ArchiveFile.h"

#include "Platform/RegularFile.h"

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
    // Without blocking: a FIFO at the path must not hold the start of the program.
    const RegularFile file = RegularFile::open(m_path, RegularFile::Links::follow);
    if (!file.isOpen()) {
        // A file where a folder of the path should be means there is no archive either.
        result.status = file.isMissing() ? Status::Missing : Status::Failed;
        result.error = file.errorText();
        return result;
    }
    std::optional<QByteArray> bytes = file.readAll(maximumSize);
    if (!bytes) {
        result.error = QStringLiteral("read failed or the file is too large");
        return result;
    }
    result.bytes = std::move(*bytes);
    result.status = Status::Ok;
    return result;
}

QByteArray ArchiveFile::folderPath() const
{
    const QByteArray path = QFile::encodeName(m_path);
    return path.left(std::max<qsizetype>(path.lastIndexOf('/'), 0));
}

void ArchiveFile::lockAtStart()
{
    if (m_path.isEmpty() || m_lock != Lock::folderNotMade)
        return;
    struct stat st{};
    if (::stat(folderPath().constData(), &st) == 0 && S_ISDIR(st.st_mode))
        lockFolder(folderPath(), nullptr);
}

bool ArchiveFile::lockFolder(const QByteArray& folder, QString* error)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = errnoText("open folder");
        m_lock = Lock::refused;
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (error)
            *error = errno == EWOULDBLOCK ? QStringLiteral("another instance keeps this archive") : errnoText("flock");
        ::close(fd);
        m_lock = Lock::refused;
        return false;
    }
    if (m_lockFd >= 0)
        ::close(m_lockFd);
    m_lockFd = fd;
    m_lock = Lock::held;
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
    if (m_lock == Lock::refused)
        return fail(QStringLiteral("another instance keeps this archive"));
    const QByteArray path = QFile::encodeName(m_path);
    const QByteArray folder = folderPath();
    struct stat st{};
    const bool folderExists = ::stat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode);
    if (m_lock == Lock::folderNotMade && folderExists) {
        // Made since this instance started: by another instance, whose records this one has
        // never read.
        m_lock = Lock::refused;
        return fail(QStringLiteral("another instance made this archive's folder"));
    }
    if (!makeFolders(folder))
        return fail(errnoText("mkdir"));
    if (m_lock == Lock::held) {
        // A folder removed and made again while running is a new folder: it needs the lock too.
        struct stat locked{};
        if (::stat(folder.constData(), &st) == 0 && ::fstat(m_lockFd, &locked) == 0
            && (st.st_ino != locked.st_ino || st.st_dev != locked.st_dev) && !lockFolder(folder, error))
            return Status::Failed;
    } else if (!lockFolder(folder, error)) {
        return Status::Failed;
    }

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
    if (m_lock == Lock::refused) {
        if (error)
            *error = QStringLiteral("another instance keeps this archive");
        return Status::Failed;
    }
    const QByteArray path = QFile::encodeName(m_path);
    const QByteArray folder = folderPath();
    struct stat st{};
    if (m_lock == Lock::folderNotMade && ::stat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode)
        && ::lstat(path.constData(), &st) == 0) {
        // An archive this instance did not make and never read is not its to delete.
        if (error)
            *error = QStringLiteral("another instance made this archive");
        return Status::Failed;
    }
    if (::unlink(path.constData()) == 0)
        return Status::Ok;
    const bool missing = errno == ENOENT || errno == ENOTDIR;
    if (error)
        *error = errnoText("unlink");
    return missing ? Status::Missing : Status::Failed;
}
