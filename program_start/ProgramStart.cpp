#include "ProgramStart.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include <variant>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace ProgramStart {

namespace {

// The limit on open files as the process was given it, once the start raised it. Set before the
// process has threads, read afterwards.
std::optional<rlimit> givenLimit;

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

// What the file is, and what Qt's KDE theme would do with it: it opens each kdeglobals it finds
// readable with a blocking open, refuses a folder once open, and reads anything else whole as an
// INI file (QSettings).
std::pair<QString, QString> describe(const struct stat& status)
{
    if (S_ISFIFO(status.st_mode))
        return {QStringLiteral("a FIFO"), QStringLiteral("whose open in Qt's KDE theme would wait for a writer for good")};
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode))
        return {QStringLiteral("a device"), QStringLiteral("whose open in Qt's KDE theme may wait for good")};
    if (S_ISSOCK(status.st_mode))
        return {QStringLiteral("a socket"), QStringLiteral("which Qt's KDE theme cannot open and would read no settings from")};
    if (S_ISDIR(status.st_mode))
        return {QStringLiteral("a folder"), QStringLiteral("which Qt's KDE theme would open, find to be a folder and read no settings from")};
    if (!S_ISREG(status.st_mode))
        return {QStringLiteral("no regular file"), QStringLiteral("whose open in Qt's KDE theme may wait for good")};
    return {QStringLiteral("%1 bytes long").arg(qint64(status.st_size)),
            QStringLiteral("which Qt's KDE theme would read whole into memory")};
}

// The file at `path` when Qt's theme would read it and it is not a small regular file. Followed
// as Qt's open follows it; what cannot be looked at, Qt cannot open either.
std::optional<UnsafeThemeFile> unsafe(const QString& path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    if (S_ISREG(status.st_mode) && status.st_size <= kSaneSize)
        return std::nullopt;
    auto [what, effect] = describe(status);
    return UnsafeThemeFile{path, std::move(what), std::move(effect)};
}

bool isFolder(const QString& path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

// A KDE 4 session's settings folders, in the order Qt's KDE theme takes them: KDEHOME, the
// folders of KDEDIRS, ~/.kde<version> and ~/.kde where they are folders, the prefixes that
// <etc>/kde<version>rc names under [Directories-default], and <etc>/kde<version>. That file is
// read too, whole, before any kdeglobals: an unsafe one is the answer.
std::variant<QStringList, UnsafeThemeFile> kde4Folders(const QByteArray& version, const QString& etc)
{
    QStringList folders;
    if (const QString kdeHome = QFile::decodeName(qgetenv("KDEHOME")); !kdeHome.isEmpty())
        folders << kdeHome;
    if (const QString kdeDirs = QFile::decodeName(qgetenv("KDEDIRS")); !kdeDirs.isEmpty())
        folders << kdeDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    const QString home = QDir::homePath();
    for (const QString& folder : {home + QStringLiteral("/.kde") + QString::fromLocal8Bit(version), home + QStringLiteral("/.kde")}) {
        if (isFolder(folder))
            folders << folder;
    }
    const QString systemFolder = etc + QStringLiteral("/kde") + QString::fromLocal8Bit(version);
    const QString rc = systemFolder + QStringLiteral("rc");
    if (::access(QFile::encodeName(rc).constData(), R_OK) == 0) {
        if (std::optional<UnsafeThemeFile> file = unsafe(rc))
            return *file;
        QSettings settings(rc, QSettings::IniFormat);
        settings.beginGroup(QStringLiteral("Directories-default"));
        folders << settings.value(QStringLiteral("prefixes")).toStringList();
    }
    if (isFolder(systemFolder))
        folders << systemFolder;
    folders.removeDuplicates();
    return folders;
}

} // namespace

std::optional<QString> informationRequest(int argc, const char* const* argv)
{
    static const char* const requests[] = {"-h", "--help", "--help-all", "-v", "--version"};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            break;
        // The help's other name where Qt's parser has one (Windows): asked for here all the same.
        if (std::strcmp(argv[i], "-?") == 0)
            return QStringLiteral("-h");
        for (const char* request : requests) {
            if (std::strcmp(argv[i], request) == 0)
                return QString::fromLatin1(request);
        }
    }
    return std::nullopt;
}

std::optional<UnsafeThemeFile> unsafeKdeThemeFile(const QString& etc)
{
    // Qt makes its KDE theme for a session of version 4 or later: a Plasma 5 or later one reads
    // the XDG configuration folders, a KDE 4 one folders of its own. Read as Qt reads them.
    const QByteArray version = qgetenv("KDE_SESSION_VERSION");
    const int number = version.toInt();
    if (number < 4)
        return std::nullopt;
    QStringList files;
    if (number > 4) {
        for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation))
            files << folder + QStringLiteral("/kdeglobals");
    } else {
        std::variant<QStringList, UnsafeThemeFile> folders = kde4Folders(version, etc);
        if (UnsafeThemeFile* file = std::get_if<UnsafeThemeFile>(&folders))
            return std::move(*file);
        for (const QString& folder : std::get<QStringList>(folders))
            files << folder + QStringLiteral("/share/config/kdeglobals");
    }
    for (const QString& path : std::as_const(files)) {
        if (std::optional<UnsafeThemeFile> file = unsafe(path))
            return file;
    }
    return std::nullopt;
}

bool raiseOpenFileLimit(const char* programName, rlim_t needed)
{
    givenLimit.reset();
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return true;
    // RLIM_INFINITY is the largest value: an unlimited soft limit is never raised, an unlimited
    // hard one allows all that is needed.
    if (limit.rlim_cur < needed) {
        rlimit raised = limit;
        raised.rlim_cur = std::min(needed, limit.rlim_max);
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            givenLimit = limit;
            limit = raised;
        }
    }
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= needed)
        return true;
    std::fprintf(stderr,
                 "%s: this session lets a program open %llu files at once (ulimit -n, hard limit %llu), and %s needs %llu; "
                 "not starting.\n",
                 programName, static_cast<unsigned long long>(limit.rlim_cur), static_cast<unsigned long long>(limit.rlim_max),
                 programName, static_cast<unsigned long long>(needed));
    return false;
}

std::optional<rlimit> givenOpenFileLimit()
{
    return givenLimit;
}

void keepQtFromUnsafeThemeFiles(const char* programName, int& argc, char**& argv)
{
    const std::optional<UnsafeThemeFile> file = unsafeKdeThemeFile();
    if (!file)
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
    std::fprintf(stderr, "%s: %s is %s, %s; %s.\n", programName, qUtf8Printable(file->path), qUtf8Printable(file->what),
                 qUtf8Printable(file->effect), qUtf8Printable(outcome));
}

} // namespace ProgramStart
