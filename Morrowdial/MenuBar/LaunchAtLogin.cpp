#include "MenuBar/LaunchAtLogin.h"

#include "Core/L10n.h"
#include "Core/SettingsKeys.h"
#include "Core/SystemReason.h"
#include "Core/UserDefaults.h"
#include "Platform/AutostartEntry.h"
#include "Platform/DesktopEntries.h"
#include "Platform/DesktopEntryCodec.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>

#include <unistd.h>

namespace {

// The program's own sentence for an entry it leaves alone, with the system's reason where there
// is one.
QString refusedEntryText(const QString& path, int error)
{
    const QString shown = QDir::toNativeSeparators(path);
    if (error == ENODEV)
        return L10n::format("自启动项 %@ 不是普通文件，已保持原样。", shown);
    return L10n::format("无法读取自启动项 %@：%@", shown, SystemReason::text(error));
}

// Writes an entry, making its folder first when there is none yet.
std::optional<QString> writeEntry(const QString& path, const QByteArray& text)
{
    const std::optional<AutostartEntry::WriteFailure> failure = AutostartEntry::write(path, text);
    if (!failure)
        return std::nullopt;
    if (!failure->folder.isEmpty())
        return L10n::format("无法创建文件夹 %@：%@", QDir::toNativeSeparators(failure->folder), SystemReason::text(failure->error));
    return SystemReason::text(failure->error);
}

} // namespace

namespace LaunchAtLoginManager {

QString entryPath()
{
    return AutostartEntry::userPath(QStringLiteral("com.qvr.Morrowdial.desktop"));
}

QByteArray entryText(const QString& program)
{
    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Name=Morrowdial\n");
    text += QStringLiteral("Exec=") + DesktopEntryCodec::fillTemplate(QStringLiteral("@MORROWDIAL_EXEC@"), program)
        + QLatin1Char('\n');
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
    return AutostartEntry::isTurnedOff(entry.text) ? LaunchAtLoginState::disabled : LaunchAtLoginState::enabled;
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

bool sameFile(const QString& a, const QString& b)
{
    const QString canonicalA = QFileInfo(a).canonicalFilePath();
    return !canonicalA.isEmpty() && canonicalA == QFileInfo(b).canonicalFilePath();
}

} // namespace

QString userEntryPath()
{
    return AutostartEntry::userPath(kEntryName);
}

QByteArray entryText(const QString& program)
{
    QFile templateFile(QStringLiteral(":/autostart/com.qvr.Morrowdial.Widgets-autostart.desktop.in"));
    if (!templateFile.open(QIODevice::ReadOnly))
        return {};
    return DesktopEntryCodec::fillTemplate(QString::fromUtf8(templateFile.readAll()), program).toUtf8();
}

QString execProgram(const QByteArray& entry)
{
    return DesktopEntryCodec::execArguments(DesktopEntries::value(entry, "Exec").value_or(QString())).value(0);
}

std::optional<QString> ensureFor(const QString& program, UserDefaults& settings)
{
    if (!QFileInfo(program).isExecutable())
        return std::nullopt;
    const QString userEntry = userEntryPath();
    const bool writtenBefore = settings.boolValue(SettingsKeys::widgetsAutostartWritten);
    // The user's folder comes first, then those of $XDG_CONFIG_DIRS: the entry the desktop reads.
    for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation)) {
        const QString path = AutostartEntry::pathIn(folder, kEntryName);
        const AutostartEntry entry = AutostartEntry::read(path);
        const bool users = path == userEntry;
        if (entry.kind == AutostartEntry::Kind::missing) {
            // Written once and removed since: the user took the widgets out of their login.
            if (users && writtenBefore)
                return std::nullopt;
            continue;
        }
        if (entry.kind == AutostartEntry::Kind::refused || AutostartEntry::isTurnedOff(entry.text))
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
