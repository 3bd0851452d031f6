#include "ScreenTimeMonitor/ArchiveFile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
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

ArchiveFile::ArchiveFile(QString path, Flush flush)
    : m_path(std::move(path))
    , m_flush(std::move(flush))
{
}

int ArchiveFile::flush(int fd) const
{
    return m_flush ? m_flush(fd) : ::fsync(fd);
}

ArchiveFile::~ArchiveFile()
{
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

ArchiveFile::ReadResult ArchiveFile::readFile(const QString& path, qint64 limit, bool partial)
{
    ReadResult result;
    if (path.isEmpty()) {
        result.error = QStringLiteral("no data folder");
        return result;
    }
    // Without blocking: a FIFO at the path must not hold the start of the program.
    const RegularFile file = RegularFile::open(path, RegularFile::Links::follow);
    if (!file.isOpen()) {
        // A file where a folder of the path should be means there is no archive either.
        result.status = file.isMissing() ? Status::Missing : Status::Failed;
        result.error = file.errorText();
        return result;
    }
    result.fileSize = qint64(file.status().st_size);
    std::optional<QByteArray> bytes;
    if (partial) {
        QByteArray start(qsizetype(std::min<qint64>(limit, file.status().st_size)), Qt::Uninitialized);
        qsizetype got = 0;
        while (got < start.size()) {
            const ssize_t n = ::pread(file.descriptor(), start.data() + got, size_t(start.size() - got), off_t(got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        start.truncate(got);
        bytes = std::move(start);
    } else {
        bytes = file.readAll(limit);
    }
    if (!bytes) {
        result.error = QStringLiteral("read failed or the file is too large");
        return result;
    }
    result.bytes = std::move(*bytes);
    result.status = Status::Ok;
    return result;
}

ArchiveFile::ReadResult ArchiveFile::read() const
{
    return readFile(m_path, maximumSize);
}

ArchiveFile::ReadResult ArchiveFile::readStart(qint64 size) const
{
    return readFile(m_path, size, true);
}

QByteArray ArchiveFile::folderPath() const
{
    const QByteArray path = QFile::encodeName(m_path);
    return path.left(std::max<qsizetype>(path.lastIndexOf('/'), 0));
}

bool ArchiveFile::takeLock()
{
    if (m_path.isEmpty() || m_lock == Lock::held)
        return true;
    struct stat st{};
    if (::stat(folderPath().constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        m_lock = Lock::folderNotMade;
        return true;
    }
    return lockFolder(folderPath(), nullptr) != Status::Refused;
}

ArchiveFile::Status ArchiveFile::lockFolder(const QByteArray& folder, QString* error)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = errnoText("open folder");
        return Status::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        if (error)
            *error = held ? QStringLiteral("another instance keeps this archive") : errnoText("flock");
        ::close(fd);
        if (!held)
            return Status::Failed;
        m_lock = Lock::refused;
        return Status::Refused;
    }
    if (m_lockFd >= 0)
        ::close(m_lockFd);
    m_lockFd = fd;
    m_lock = Lock::held;
    // Temporary files of an instance that was killed mid-write; with the lock held no other
    // writer can own one. Only the names this program makes: beside the archive the user may keep
    // copies of it under any name, and the names of earlier versions (the archive's name and six
    // characters) cannot be told from those.
    const QFileInfo info(m_path);
    const QString prefix = temporaryPrefix();
    const auto isOwnTemporary = [&prefix](const QString& name) {
        if (name.size() != prefix.size() + 6 || !name.startsWith(prefix))
            return false;
        return std::all_of(name.cbegin() + prefix.size(), name.cend(), [](QChar c) {
            return c.isDigit() || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
        });
    };
    const QStringList names = info.dir().entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (isOwnTemporary(name))
            QFile::remove(info.dir().filePath(name));
    }
    return Status::Ok;
}

QString ArchiveFile::temporaryPrefix() const
{
    return QLatin1Char('.') + QFileInfo(m_path).fileName() + QStringLiteral(".saving-");
}

ArchiveFile::Status ArchiveFile::write(const QByteArray& bytes, QString* error)
{
    auto fail = [error](Status status, const QString& text) {
        if (error)
            *error = text;
        return status;
    };
    if (m_path.isEmpty())
        return fail(Status::Failed, QStringLiteral("no data folder"));
    if (m_lock == Lock::refused)
        return fail(Status::Refused, QStringLiteral("another instance keeps this archive"));
    const QByteArray path = QFile::encodeName(m_path);
    const QByteArray folder = folderPath();
    struct stat st{};
    const bool folderExists = ::stat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode);
    if (m_lock == Lock::folderNotMade && folderExists) {
        // Made since this instance last looked: by another instance, whose records this one has
        // never read.
        m_lock = Lock::refused;
        return fail(Status::Refused, QStringLiteral("another instance made this archive's folder"));
    }
    if (!makeFolders(folder))
        return fail(Status::Failed, errnoText("mkdir"));
    if (m_lock == Lock::held) {
        // A folder removed and made again while running is a new folder: it needs the lock too.
        struct stat locked{};
        if (::stat(folder.constData(), &st) == 0 && ::fstat(m_lockFd, &locked) == 0
            && (st.st_ino != locked.st_ino || st.st_dev != locked.st_dev)) {
            if (const Status status = lockFolder(folder, error); status != Status::Ok)
                return status;
        }
    } else if (const Status status = lockFolder(folder, error); status != Status::Ok) {
        return status;
    }
    return replace(path, bytes, m_lockFd, error);
}

ArchiveFile::Status ArchiveFile::replace(const QByteArray& path, const QByteArray& bytes, int folderFd, QString* error,
                                         const std::function<void()>* placed) const
{
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return Status::Failed;
    };
    QByteArray temporary = folderPath() + '/' + QFile::encodeName(temporaryPrefix()) + "XXXXXX";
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
    if (placed) {
        if (::rename(temporary.constData(), path.constData()) != 0)
            return abandon("rename");
        if (*placed)
            (*placed)();
        // In place: a flush that fails now leaves it there, as whole as the disk keeps it.
        const bool flushed = flush(fd) == 0;
        const QString text = errnoText("fsync");
        ::close(fd);
        flush(folderFd);
        return flushed ? Status::Ok : fail(text);
    }
    if (flush(fd) != 0)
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
    flush(folderFd);
    return Status::Ok;
}

ArchiveFile::Status ArchiveFile::remove(QString* error)
{
    if (m_path.isEmpty())
        return Status::Missing;
    if (m_lock == Lock::refused) {
        if (error)
            *error = QStringLiteral("another instance keeps this archive");
        return Status::Refused;
    }
    const QByteArray path = QFile::encodeName(m_path);
    const QByteArray folder = folderPath();
    struct stat st{};
    if (m_lock == Lock::folderNotMade && ::stat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode)
        && ::lstat(path.constData(), &st) == 0) {
        // An archive this instance did not make and never read is not its to delete.
        if (error)
            *error = QStringLiteral("another instance made this archive");
        return Status::Refused;
    }
    if (::unlink(path.constData()) == 0)
        return Status::Ok;
    const bool missing = errno == ENOENT || errno == ENOTDIR;
    if (error)
        *error = errnoText("unlink");
    return missing ? Status::Missing : Status::Failed;
}

QString ArchiveFile::tailPath(Tail which) const
{
    if (m_path.isEmpty())
        return {};
    return m_path + (which == Tail::afterSave ? QStringLiteral(".tail") : QStringLiteral(".appends"));
}

ArchiveFile::OpenedTail ArchiveFile::openTail(Tail which) const
{
    OpenedTail opened;
    if (m_path.isEmpty())
        return opened;
    opened.file = RegularFile::open(tailPath(which), RegularFile::Links::follow);
    if (opened.file.isOpen())
        opened.status = Status::Ok;
    else if (opened.file.isMissing())
        opened.status = Status::Missing;
    return opened;
}

ArchiveFile::Status ArchiveFile::writeTail(const QByteArray& bytes, Tail which, QString* error,
                                           const std::function<void()>& placed) const
{
    if (m_path.isEmpty())
        return Status::Failed;
    // Its own descriptor of the folder: the lock's belongs to the writer's thread.
    const int folderFd = ::open(folderPath().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        if (error)
            *error = errnoText("open folder");
        return Status::Failed;
    }
    const Status status = replace(QFile::encodeName(tailPath(which)), bytes, folderFd, error, &placed);
    ::close(folderFd);
    return status;
}

ArchiveFile::Status ArchiveFile::removeTail(Tail which) const
{
    if (m_path.isEmpty())
        return Status::Missing;
    if (::unlink(QFile::encodeName(tailPath(which)).constData()) == 0)
        return Status::Ok;
    return errno == ENOENT || errno == ENOTDIR ? Status::Missing : Status::Failed;
}

ArchiveFile::Status ArchiveFile::removeTails() const
{
    const Status afterSave = removeTail(Tail::afterSave);
    const Status appends = removeTail(Tail::appends);
    if (afterSave == Status::Failed || appends == Status::Failed)
        return Status::Failed;
    return afterSave == Status::Ok || appends == Status::Ok ? Status::Ok : Status::Missing;
}

ArchiveFile::Status ArchiveFile::setTailAside(Tail which, QString* aside) const
{
    if (m_path.isEmpty())
        return Status::Missing;
    const QString base = tailPath(which) + QStringLiteral(".set-aside-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddTHHmmsszzz"));
    // Never over a file set aside before: each holds what its tail held.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = attempt == 0 ? base : base + QLatin1Char('-') + QString::number(attempt);
        const QByteArray target = QFile::encodeName(name);
        const QByteArray tail = QFile::encodeName(tailPath(which));
        int renamed = ::renameat2(AT_FDCWD, tail.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE);
        if (renamed != 0 && errno == EINVAL) {
            // A file system without the flag: this instance holds the folder's lock, nobody else
            // makes names here meanwhile.
            struct stat st{};
            if (::lstat(target.constData(), &st) == 0) {
                errno = EEXIST;
            } else {
                renamed = ::rename(tail.constData(), target.constData());
            }
        }
        if (renamed == 0) {
            if (aside)
                *aside = name;
            return Status::Ok;
        }
        if (errno == ENOENT || errno == ENOTDIR)
            return Status::Missing;
        if (errno != EEXIST)
            return Status::Failed;
    }
    return Status::Failed;
}
