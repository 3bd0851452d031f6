#include "ProgramStart.h"

#include <QFile>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QStringList>

#include <cstdio>
#include <cstring>
#include <vector>

#include <sys/stat.h>

namespace ProgramStart {

namespace {

// A kdeglobals is a few kilobytes of settings; Qt reads it whole.
constexpr qint64 kSaneSize = 1024 * 1024;

// The name Qt's KDE theme goes by, as a platform theme name or a plugin key.
bool namesKdeTheme(const QString& theme)
{
    return theme.compare(QLatin1String("kde"), Qt::CaseInsensitive) == 0;
}

// The platform theme the command line names: Qt takes the last "-platformtheme" (or
// "--platformtheme") over QT_QPA_PLATFORMTHEME.
QString chosenTheme(int argc, const char* const* argv)
{
    QString theme = qEnvironmentVariable("QT_QPA_PLATFORMTHEME");
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-platformtheme") == 0 || std::strcmp(argv[i], "--platformtheme") == 0)
            theme = QString::fromLocal8Bit(argv[++i]);
    }
    return theme;
}

QString describe(const struct stat& status)
{
    if (S_ISFIFO(status.st_mode))
        return QStringLiteral("a FIFO");
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode))
        return QStringLiteral("a device");
    if (S_ISSOCK(status.st_mode))
        return QStringLiteral("a socket");
    if (S_ISDIR(status.st_mode))
        return QStringLiteral("a folder");
    if (!S_ISREG(status.st_mode))
        return QStringLiteral("no regular file");
    return QStringLiteral("%1 bytes long").arg(qint64(status.st_size));
}

} // namespace

std::optional<QString> informationRequest(int argc, const char* const* argv)
{
    static const char* const requests[] = {"-h", "--help", "--help-all", "-v", "--version"};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            break;
        for (const char* request : requests) {
            if (std::strcmp(argv[i], request) == 0)
                return QString::fromLatin1(request);
        }
    }
    return std::nullopt;
}

std::optional<UnsafeThemeFile> unsafeKdeThemeFile()
{
    // Qt makes its KDE theme for a session of version 4 or later and reads the XDG configuration
    // folders from version 5 on (Plasma 5 and later).
    if (qEnvironmentVariableIntValue("KDE_SESSION_VERSION") < 5)
        return std::nullopt;
    for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation)) {
        const QString path = folder + QStringLiteral("/kdeglobals");
        struct stat status {};
        // Followed as Qt's open follows it; what cannot be looked at, Qt cannot open either.
        if (::stat(QFile::encodeName(path).constData(), &status) != 0)
            continue;
        if (!S_ISREG(status.st_mode) || status.st_size > kSaneSize)
            return UnsafeThemeFile{path, describe(status)};
    }
    return std::nullopt;
}

void keepQtFromUnsafeThemeFiles(const char* programName, int& argc, char**& argv)
{
    const std::optional<UnsafeThemeFile> unsafe = unsafeKdeThemeFile();
    if (!unsafe)
        return;
    // Without desktop settings Qt does not pick a theme by the desktop's name: only the one the
    // user named, if any, and then its generic theme.
    QGuiApplication::setDesktopSettingsAware(false);
    const QString chosen = chosenTheme(argc, argv);
    const bool replaced = namesKdeTheme(chosen);
    if (replaced) {
        // Static: the application object keeps the list for the life of the process.
        static std::vector<char*> arguments;
        static char option[] = "-platformtheme";
        static char generic[] = "generic";
        arguments.assign(argv, argv + argc);
        arguments.push_back(option);
        arguments.push_back(generic);
        arguments.push_back(nullptr);
        argc = int(arguments.size()) - 1;
        argv = arguments.data();
    }
    const QString outcome = chosen.isEmpty() || replaced
        ? QStringLiteral("this run uses Qt's generic platform theme")
        : QStringLiteral("this run keeps the platform theme \"%1\" and never falls back to Qt's KDE theme").arg(chosen);
    std::fprintf(stderr, "%s: %s is %s, which Qt's KDE theme would read whole with a blocking open; %s.\n",
                 programName, qUtf8Printable(unsafe->path), qUtf8Printable(unsafe->what), qUtf8Printable(outcome));
}

} // namespace ProgramStart
