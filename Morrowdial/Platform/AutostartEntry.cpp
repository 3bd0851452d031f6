#include "Platform/AutostartEntry.h"

#include "Platform/DesktopEntries.h"
#include "Platform/RegularFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Temporary file, full write, fsync, rename; an errno on failure, else 0. QSaveFile is not used:
// it reports success for a write cut short by EFBIG and leaves the truncated file in place.
int writeAtomically(const QString& path, const QByteArray& bytes)
{
    QByteArray temp = QFile::encodeName(path) + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return errno;
    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temp.constData());
        return error;
    };
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(n < 0 ? errno : EIO);
        written += n;
    }
    if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0)
        return fail(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.constData());
        return error;
    }
    if (::rename(temp.constData(), QFile::encodeName(path).constData()) != 0) {
        const int error = errno;
        ::unlink(temp.constData());
        return error;
    }
    return 0;
}

} // namespace

AutostartEntry AutostartEntry::read(const QString& path)
{
    const RegularFile file = RegularFile::open(path, RegularFile::Links::follow);
    if (!file.isOpen())
        return {file.isMissing() ? Kind::missing : Kind::refused, {}, file.error()};
    std::optional<QByteArray> text = file.readAll(kMaxBytes);
    if (!text)
        return {Kind::refused, {}, file.status().st_size > kMaxBytes ? EFBIG : EIO};
    return {Kind::regular, std::move(*text), 0};
}

QString AutostartEntry::pathIn(const QString& configFolder, const QString& name)
{
    return configFolder + QStringLiteral("/autostart/") + name;
}

QString AutostartEntry::userPath(const QString& name)
{
    return pathIn(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation), name);
}

bool AutostartEntry::isTurnedOff(const QByteArray& text)
{
    return DesktopEntries::value(text, "Hidden") == QStringLiteral("true")
        || DesktopEntries::value(text, "X-GNOME-Autostart-enabled") == QStringLiteral("false");
}

std::optional<AutostartEntry::WriteFailure> AutostartEntry::write(const QString& path, const QByteArray& text)
{
    const QString folder = QFileInfo(path).absolutePath();
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(folder).toStdString()), error);
    if (error)
        return WriteFailure{error.value(), folder};
    if (const int failed = writeAtomically(path, text))
        return WriteFailure{failed, {}};
    return std::nullopt;
}
