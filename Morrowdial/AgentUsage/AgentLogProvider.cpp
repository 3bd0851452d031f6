#include "AgentUsage/AgentLogProvider.h"

#include "Core/L10n.h"
#include "Platform/DescriptorShortage.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <dirent.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct ProviderRow {
    const char* rawValue;
    const char* symbol;
    const char* expectedFolder;
    // Executable name, empty when the agent has none.
    const char* executable;
    // Desktop entry that stands in for the agent's application, empty when none.
    const char* desktopEntry;
};

constexpr ProviderRow rows[] = {
    {"codex", "chevron.left.forwardslash.chevron.right", "~/.codex", "codex", "codex.desktop"},
    {"claude", "terminal", "~/.claude", "claude", ""},
    {"qwenOffice", "doc.text.magnifyingglass", "~/.qwenworkcn", "", ""},
    {"workBuddy", "person.2.fill", "~/.workbuddy", "", "workbuddy.desktop"},
    {"opencode", "chevron.left.slash.chevron.right", "~/.local/share/opencode", "opencode", ""},
    {"hermes", "paperplane", "~/.hermes", "hermes", ""},
    {"openclaw", "pawprint", "~/.openclaw", "openclaw", ""},
    {"pi", "sparkle", "~/.pi/agent", "pi", ""},
};

const ProviderRow& row(AgentLogProvider provider) { return rows[provider.value()]; }

QString join(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// lstat-free on purpose: detection looks through links, as the chosen folder may itself be one.
bool isDirectory(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool exists(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0;
}

} // namespace

const std::array<AgentLogProvider, 8>& AgentLogProvider::allCases()
{
    static const std::array<AgentLogProvider, 8> cases{codex, claude, qwenOffice, workBuddy,
                                                      opencode, hermes, openclaw, pi};
    return cases;
}

std::optional<AgentLogProvider> AgentLogProvider::fromRawValue(const QString& rawValue)
{
    for (AgentLogProvider provider : allCases()) {
        if (provider.rawValue() == rawValue)
            return provider;
    }
    return std::nullopt;
}

QString AgentLogProvider::rawValue() const { return QString::fromLatin1(row(*this).rawValue); }

QString AgentLogProvider::title() const
{
    switch (m_value) {
    case codex:
        return QStringLiteral("Codex");
    case claude:
        return QStringLiteral("Claude Code");
    case qwenOffice:
        return L10n::string(QStringLiteral("千问办公"));
    case workBuddy:
        return QStringLiteral("WorkBuddy");
    case opencode:
        return QStringLiteral("OpenCode");
    case hermes:
        return QStringLiteral("Hermes");
    case openclaw:
        return QStringLiteral("OpenClaw");
    case pi:
        return QStringLiteral("Pi");
    }
    return {};
}

QString AgentLogProvider::symbol() const { return QString::fromLatin1(row(*this).symbol); }
QString AgentLogProvider::expectedFolder() const { return QString::fromLatin1(row(*this).expectedFolder); }
QString AgentLogProvider::monitoringSettingsKey() const { return QStringLiteral("settings.agentTokens.") + rawValue(); }
QString AgentLogProvider::bookmarkKey() const
{
    return QStringLiteral("settings.agentLogs.") + rawValue() + QStringLiteral(".bookmark.v2");
}

QString AgentLogProvider::userHomeDirectory()
{
    // A Linux program's home is $HOME, as the user, a test or a sandbox set it; the password
    // database only stands in when it is unset or empty.
    if (const QByteArray home = qgetenv("HOME"); !home.isEmpty())
        return QFile::decodeName(home);
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && entry->pw_dir[0])
        return QFile::decodeName(entry->pw_dir);
    return QDir::homePath();
}

QString AgentLogProvider::pickerStartURL() const { return join(userHomeDirectory(), expectedFolder().mid(2)); }

bool AgentLogProvider::isInstalled(const QString& homeDirectory, const QStringList& executableDirectories,
                                   const QStringList& applicationDirectories) const
{
    if (isDirectory(join(homeDirectory, expectedFolder().mid(2))))
        return true;
    if (const QString name = QString::fromLatin1(row(*this).executable); !name.isEmpty()) {
        for (const QString& directory : executableDirectories) {
            const QString candidate = join(directory, name);
            if (exists(candidate) && !isDirectory(candidate)
                && ::access(QFile::encodeName(candidate).constData(), X_OK) == 0)
                return true;
        }
    }
    if (const QString entry = QString::fromLatin1(row(*this).desktopEntry); !entry.isEmpty()) {
        for (const QString& directory : applicationDirectories) {
            const QString candidate = join(directory, entry);
            if (exists(candidate) && !isDirectory(candidate))
                return true;
        }
    }
    return false;
}

QStringList AgentLogProvider::executableSearchDirectories(const QString& home)
{
    QStringList directories;
    const QString path = qEnvironmentVariable("PATH");
    for (const QString& piece : path.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (piece.startsWith(QLatin1Char('/')))
            directories.append(piece);
    }
    directories << QStringLiteral("/opt/homebrew/bin") << QStringLiteral("/usr/local/bin")
                << join(home, QStringLiteral(".local/bin")) << join(home, QStringLiteral(".npm-global/bin"));
    return directories;
}

QStringList AgentLogProvider::applicationSearchDirectories(const QString& home)
{
    // The XDG base directory rules: an unset or relative value falls back to the default.
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (!dataHome.startsWith(QLatin1Char('/')))
        dataHome = join(home, QStringLiteral(".local/share"));
    QStringList dataDirs;
    for (const QString& piece : qEnvironmentVariable("XDG_DATA_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (piece.startsWith(QLatin1Char('/')))
            dataDirs.append(piece);
    }
    if (dataDirs.isEmpty())
        dataDirs << QStringLiteral("/usr/local/share") << QStringLiteral("/usr/share");
    QStringList directories{join(dataHome, QStringLiteral("applications"))};
    for (const QString& dir : dataDirs)
        directories.append(join(dir, QStringLiteral("applications")));
    return directories;
}

std::variant<QString, AgentLogAccessError> AgentLogProvider::scanRoot(const QString& chosenFolder) const
{
    QString folder = chosenFolder;
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    const QString lastComponent = folder.section(QLatin1Char('/'), -1);
    const char* requiredName = nullptr;
    switch (m_value) {
    case codex:
        requiredName = ".codex";
        break;
    case claude:
        requiredName = ".claude";
        break;
    case qwenOffice:
        requiredName = ".qwenworkcn";
        break;
    case workBuddy:
        requiredName = ".workbuddy";
        break;
    default:
        break;
    }
    if (requiredName && lastComponent != QLatin1String(requiredName))
        return AgentLogAccessError::unexpectedFolder(*this);

    QString candidate;
    switch (m_value) {
    case codex:
    case pi:
        candidate = join(folder, QStringLiteral("sessions"));
        break;
    case claude:
    case workBuddy:
        candidate = join(folder, QStringLiteral("projects"));
        break;
    case qwenOffice:
        candidate = join(folder, QStringLiteral("logs/sessions"));
        break;
    case openclaw:
        candidate = join(folder, QStringLiteral("agents"));
        break;
    case opencode:
        if (openCodeDatabases(folder).isEmpty() && !exists(join(folder, QStringLiteral("storage/message"))))
            return AgentLogAccessError::missingLogFolder(*this);
        candidate = folder;
        break;
    case hermes:
        if (!exists(join(folder, QStringLiteral("state.db"))))
            return AgentLogAccessError::missingLogFolder(*this);
        candidate = folder;
        break;
    }
    if (!isDirectory(candidate))
        return AgentLogAccessError::missingLogFolder(*this);
    return candidate;
}

std::optional<QString> AgentLogProvider::archiveFolder(const QString& chosenFolder) const
{
    if (m_value != codex)
        return std::nullopt;
    QString folder = chosenFolder;
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return join(folder, QStringLiteral("archived_sessions"));
}

QStringList AgentLogProvider::openCodeDatabases(const QString& folder)
{
    const QString stable = join(folder, QStringLiteral("opencode.db"));
    if (exists(stable))
        return {stable};
    static const QRegularExpression channelName(
        QRegularExpression::anchoredPattern(QStringLiteral("opencode-[A-Za-z0-9_-]+\\.db")));
    // Listed by hand: a folder that cannot be listed for want of a descriptor must not pass for one
    // without databases, unnoticed.
    QStringList names;
    if (DIR* dir = ::opendir(QFile::encodeName(folder).constData())) {
        while (const dirent* entry = ::readdir(dir)) {
            const QString name = QFile::decodeName(entry->d_name);
            if (channelName.match(name).hasMatch())
                names.append(name);
        }
        ::closedir(dir);
    } else {
        DescriptorShortage::note(errno);
    }
    std::sort(names.begin(), names.end());
    QStringList databases;
    for (const QString& name : std::as_const(names)) {
        const QString path = join(folder, name);
        if (exists(path))
            databases.append(path);
    }
    return databases;
}

std::optional<QString> AgentLogAccessError::errorDescription() const
{
    switch (m_kind) {
    case Kind::unexpectedFolder:
        return L10n::format(QStringLiteral("请选择 %@。"), m_provider ? m_provider->expectedFolder() : QString());
    case Kind::missingLogFolder:
        return L10n::format(QStringLiteral("所选目录中没有 %@ 日志文件夹。"), m_provider ? m_provider->title() : QString());
    case Kind::selectionCancelled:
        return std::nullopt;
    case Kind::bookmarkCreationFailed:
        return L10n::string(QStringLiteral("无法保存文件夹访问权限，请重新选择。"));
    case Kind::unreadableFolderName:
        return L10n::string(
            QStringLiteral("Morrowdial 无法读取这个文件夹的名称（不是 UTF-8 编码）。请给它改个名字，或选择其他文件夹。"));
    }
    return std::nullopt;
}
