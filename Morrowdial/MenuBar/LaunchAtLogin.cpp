#include "MenuBar/LaunchAtLogin.h"

#include "Core/L10n.h"
#include "Core/SettingsKeys.h"
#include "Core/SystemReason.h"
#include "Core/UserDefaults.h"
#include "Platform/DesktopEntries.h"
#include "Platform/RegularFile.h"

#include <QCoreApplication>
#include <QDir>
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

bool isReserved(QChar c)
{
    // The characters that freedesktop.org desktop entries reserve in an Exec argument.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    return reserved.contains(c);
}

constexpr qint64 kMaxEntryBytes = 64 * 1024;

// What stands at an autostart entry's path. Entries are opened without waiting (a FIFO or a link
// to one must not hold the program) and read up to a cap; anything but a regular file of a sane
// size is refused: it counts as off and is never replaced.
struct AutostartEntry {
    enum class Kind { missing, regular, refused };
    Kind kind = Kind::missing;
    QByteArray text;
    // Why a refused entry could not be read: an errno, ENODEV for "not a regular file".
    int error = 0;

    static AutostartEntry read(const QString& path)
    {
        const RegularFile file = RegularFile::open(path, RegularFile::Links::follow);
        if (!file.isOpen())
            return {file.isMissing() ? Kind::missing : Kind::refused, {}, file.error()};
        std::optional<QByteArray> text = file.readAll(kMaxEntryBytes);
        if (!text)
            return {Kind::refused, {}, file.status().st_size > kMaxEntryBytes ? EFBIG : EIO};
        return {Kind::regular, std::move(*text), 0};
    }
};

// The program's own sentence for an entry it leaves alone, with the system's reason where there
// is one.
QString refusedEntryText(const QString& path, int error)
{
    const QString shown = QDir::toNativeSeparators(path);
    if (error == ENODEV)
        return L10n::format("自启动项 %@ 不是普通文件，已保持原样。", shown);
    return L10n::format("无法读取自启动项 %@：%@", shown, SystemReason::text(error));
}

bool turnedOff(const QByteArray& entry)
{
    return DesktopEntries::value(entry, "Hidden") == QStringLiteral("true")
        || DesktopEntries::value(entry, "X-GNOME-Autostart-enabled") == QStringLiteral("false");
}

// Temporary file, full write, fsync, rename. QSaveFile is not used: it reports success for a
// write cut short by EFBIG and leaves the truncated file in place.
std::optional<QString> writeAtomically(const QString& path, const QByteArray& bytes)
{
    QByteArray temp = QFile::encodeName(path) + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return SystemReason::text(errno);
    auto fail = [&](int error) -> std::optional<QString> {
        ::close(fd);
        ::unlink(temp.constData());
        return SystemReason::text(error);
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
        return SystemReason::text(error);
    }
    if (::rename(temp.constData(), QFile::encodeName(path).constData()) != 0) {
        const int error = errno;
        ::unlink(temp.constData());
        return SystemReason::text(error);
    }
    return std::nullopt;
}

// The entry `name` in the autostart folder of the configuration folder `configFolder`.
QString autostartEntry(const QString& configFolder, const QString& name)
{
    return configFolder + QStringLiteral("/autostart/") + name;
}

QString userAutostartEntry(const QString& name)
{
    return autostartEntry(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation), name);
}

// Writes an entry, making its folder first when there is none yet.
std::optional<QString> writeEntry(const QString& path, const QByteArray& text)
{
    const QString folder = QFileInfo(path).absolutePath();
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(folder).toStdString()), error);
    if (error)
        return L10n::format("无法创建文件夹 %@：%@", QDir::toNativeSeparators(folder), SystemReason::text(error.value()));
    return writeAtomically(path, text);
}

} // namespace

namespace LaunchAtLoginManager {

QString entryPath()
{
    return userAutostartEntry(QStringLiteral("com.qvr.Morrowdial.desktop"));
}

QString quoteExecArgument(const QString& argument)
{
    bool quote = argument.isEmpty();
    for (QChar c : argument)
        quote = quote || isReserved(c);
    QString out;
    if (quote)
        out += QLatin1Char('"');
    for (QChar c : argument) {
        if (quote && (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\')))
            out += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            out += QLatin1Char('%');
        out += c;
    }
    if (quote)
        out += QLatin1Char('"');
    return out;
}

QString escapeValue(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (QChar c : value) {
        switch (c.unicode()) {
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        default: out += c;
        }
    }
    return out;
}

QByteArray entryText(const QString& program)
{
    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Name=Morrowdial\n");
    text += QStringLiteral("Exec=") + escapeValue(quoteExecArgument(program)) + QLatin1Char('\n');
    text += QStringLiteral("Icon=com.qvr.Morrowdial\n"
                           "Terminal=false\n"
                           "X-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}

LaunchAtLoginState currentState()
{
    const AutostartEntry entry = AutostartEntry::read(entryPath());
    if (entry.kind != AutostartEntry::Kind::regular)
        return LaunchAtLoginState::disabled;
    return turnedOff(entry.text) ? LaunchAtLoginState::disabled : LaunchAtLoginState::enabled;
}

bool isEnabled()
{
    return isOn(currentState());
}

std::optional<QString> setEnabled(bool enabled, const QString& program)
{
    const QString path = entryPath();
    const AutostartEntry entry = AutostartEntry::read(path);
    if (entry.kind == AutostartEntry::Kind::refused) {
        // Not ours to replace or remove; it already counts as off.
        if (!enabled)
            return std::nullopt;
        return refusedEntryText(path, entry.error);
    }
    if (!enabled) {
        if (!QFile::exists(path) || ::unlink(QFile::encodeName(path).constData()) == 0)
            return std::nullopt;
        return SystemReason::text(errno);
    }
    return writeEntry(path, entryText(program.isEmpty() ? QCoreApplication::applicationFilePath() : program));
}

} // namespace LaunchAtLoginManager

namespace WidgetsAutostart {

namespace {

const QString kEntryName = QStringLiteral("com.qvr.Morrowdial.Widgets.desktop");

// A string value with its escapes resolved (\s, \n, \t, \r, \\).
QString unescapeValue(const QString& value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != QLatin1Char('\\') || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const QChar c = value[++i];
        out += c == QLatin1Char('s') ? QChar(u' ') : c == QLatin1Char('n') ? QChar(u'\n')
             : c == QLatin1Char('t') ? QChar(u'\t') : c == QLatin1Char('r') ? QChar(u'\r') : c;
    }
    return out;
}

bool sameFile(const QString& a, const QString& b)
{
    const QString canonicalA = QFileInfo(a).canonicalFilePath();
    return !canonicalA.isEmpty() && canonicalA == QFileInfo(b).canonicalFilePath();
}

} // namespace

QString userEntryPath()
{
    return userAutostartEntry(kEntryName);
}

QByteArray entryText(const QString& program)
{
    QFile templateFile(QStringLiteral(":/autostart/com.qvr.Morrowdial.Widgets-autostart.desktop.in"));
    if (!templateFile.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(templateFile.readAll());
    text.replace(QStringLiteral("@MORROWDIAL_EXEC@"), LaunchAtLoginManager::escapeValue(LaunchAtLoginManager::quoteExecArgument(program)));
    text.replace(QStringLiteral("@MORROWDIAL_TRYEXEC@"), LaunchAtLoginManager::escapeValue(program));
    return text.toUtf8();
}

QString execProgram(const QByteArray& entry)
{
    const QString value = unescapeValue(DesktopEntries::value(entry, "Exec").value_or(QString()));
    QString program;
    bool quoted = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (quoted && c == QLatin1Char('\\') && i + 1 < value.size()) {
            program += value[++i];
        } else if (c == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (!quoted && c == QLatin1Char(' ')) {
            if (!program.isEmpty())
                break;
        } else {
            program += c;
        }
    }
    return program.replace(QStringLiteral("%%"), QStringLiteral("%"));
}

std::optional<QString> ensureFor(const QString& program, UserDefaults& settings)
{
    if (!QFileInfo(program).isExecutable())
        return std::nullopt;
    const QString userEntry = userEntryPath();
    const bool writtenBefore = settings.boolValue(SettingsKeys::widgetsAutostartWritten);
    // The user's folder comes first, then those of $XDG_CONFIG_DIRS: the entry the desktop reads.
    for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation)) {
        const QString path = autostartEntry(folder, kEntryName);
        const AutostartEntry entry = AutostartEntry::read(path);
        const bool users = path == userEntry;
        if (entry.kind == AutostartEntry::Kind::missing) {
            // Written once and removed since: the user took the widgets out of their login.
            if (users && writtenBefore)
                return std::nullopt;
            continue;
        }
        if (entry.kind == AutostartEntry::Kind::refused || turnedOff(entry.text))
            return std::nullopt;
        if (sameFile(execProgram(entry.text), program)) {
            // An entry of an earlier start counts as written: its removal is respected from now on.
            if (users && !writtenBefore)
                settings.setBool(SettingsKeys::widgetsAutostartWritten, true);
            return std::nullopt;
        }
        // Another install's entry, or one whose program has gone: the user's entry takes its place.
        break;
    }
    const QByteArray text = entryText(program);
    if (text.isEmpty())
        return QStringLiteral("The widget program's login entry is missing from this build");
    if (std::optional<QString> error = writeEntry(userEntry, text))
        return error;
    settings.setBool(SettingsKeys::widgetsAutostartWritten, true);
    return std::nullopt;
}

} // namespace WidgetsAutostart
