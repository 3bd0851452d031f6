#include "GroupSuite.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonValue>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace widget::GroupSuite {

QString configHome()
{
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The XDG rules ignore a relative path.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return xdg;
    return QDir::homePath() + QStringLiteral("/.config");
}

QString filePath()
{
    return configHome() + QLatin1Char('/') + QLatin1String(kSuiteName) + QStringLiteral("/settings.json");
}

namespace {

// The main program's settings files are a few kilobytes; anything larger is no suite of its.
constexpr qint64 kMaximumSize = 16 * 1024 * 1024;

// The main program writes the suite into a spare file and swaps the two names; a file swapped out
// is written over in place next time, but not while a reader holds a shared lock on it. The writer
// holds its lock only for the few hundred bytes it writes, so this waits a moment at most; should
// it be held on (a stopped writer, another program), the read goes ahead and a torn file fails
// to parse.
void lockForReading(int fd)
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (::flock(fd, LOCK_SH | LOCK_NB) == 0)
            return;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return;
        QThread::usleep(500);
    }
}

} // namespace

std::optional<QJsonObject> read(const QString& path)
{
    // Opened without waiting and read only when it is a regular file: a FIFO or a device where
    // the suite belongs must not hold the program in open() or read().
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > kMaximumSize)
        return std::nullopt;
    lockForReading(fd);
    const QByteArray bytes = file.read(kMaximumSize + 1);
    if (bytes.size() > kMaximumSize)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<QByteArray> data(const QJsonObject& suite, const QString& key)
{
    const QJsonValue value = suite.value(key);
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject tagged = value.toObject();
    const QJsonValue encoded = tagged.value(QStringLiteral("$data"));
    if (tagged.size() != 1 || !encoded.isString())
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(encoded.toString().toLatin1(),
        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decoded.decoded;
}

std::optional<QString> string(const QJsonObject& suite, const QString& key)
{
    const QJsonValue value = suite.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

} // namespace widget::GroupSuite
