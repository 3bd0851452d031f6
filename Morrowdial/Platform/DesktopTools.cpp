#include "Platform/DesktopTools.h"

#include "Platform/DesktopEntries.h"
#include "Platform/DetachedProcess.h"
#include "Platform/RegularFile.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>

namespace {

DesktopTool tool(const char* program, std::initializer_list<const char*> arguments, const char* desktop,
                 std::initializer_list<const char*> entries)
{
    DesktopTool result{QString::fromLatin1(program), {}, QString::fromLatin1(desktop), {}};
    for (const char* argument : arguments)
        result.arguments.append(QString::fromLatin1(argument));
    for (const char* entry : entries)
        result.entries.append(QString::fromLatin1(entry));
    return result;
}

bool namesAny(const QStringList& names, const QStringList& desktops)
{
    for (const QString& name : names)
        for (const QString& desktop : desktops)
            if (name.compare(desktop, Qt::CaseInsensitive) == 0)
                return true;
    return false;
}

} // namespace

QList<DesktopTool> desktopToolCandidates(DesktopDestination destination)
{
    // The entries of a tool are the names its packages install under (older ones last). GNOME's
    // system monitor comes with a second entry for Plasma's menus.
    switch (destination) {
    case DesktopDestination::systemMonitor:
        return {tool("gnome-system-monitor", {}, "GNOME",
                     {"org.gnome.SystemMonitor", "gnome-system-monitor", "gnome-system-monitor-kde"}),
                tool("plasma-systemmonitor", {}, "KDE", {"org.kde.plasma-systemmonitor"}),
                tool("ksysguard", {}, "KDE", {"org.kde.ksysguard"}),
                tool("xfce4-taskmanager", {}, "XFCE", {"xfce4-taskmanager", "org.xfce.taskmanager"}),
                tool("mate-system-monitor", {}, "MATE", {"mate-system-monitor"}),
                tool("lxtask", {}, "LXDE", {"lxtask"})};
    case DesktopDestination::powerSettings:
        return {tool("gnome-control-center", {"power"}, "GNOME", {"org.gnome.Settings", "gnome-control-center"}),
                tool("systemsettings", {"kcm_powerdevilprofilesconfig"}, "KDE",
                     {"systemsettings", "kdesystemsettings", "org.kde.systemsettings"}),
                tool("xfce4-power-manager-settings", {}, "XFCE",
                     {"xfce4-power-manager-settings", "org.xfce.PowerManager.Settings"}),
                tool("mate-power-preferences", {}, "MATE", {"mate-power-preferences"})};
    case DesktopDestination::networkSettings:
        return {tool("gnome-control-center", {"network"}, "GNOME", {"org.gnome.Settings", "gnome-control-center"}),
                tool("systemsettings", {"kcm_networkmanagement"}, "KDE",
                     {"systemsettings", "kdesystemsettings", "org.kde.systemsettings"}),
                tool("nm-connection-editor", {}, "", {"nm-connection-editor"})};
    case DesktopDestination::soundSettings:
        return {tool("gnome-control-center", {"sound"}, "GNOME", {"org.gnome.Settings", "gnome-control-center"}),
                tool("systemsettings", {"kcm_pulseaudio"}, "KDE",
                     {"systemsettings", "kdesystemsettings", "org.kde.systemsettings"}),
                tool("pavucontrol", {}, "", {"pavucontrol"}), tool("pavucontrol-qt", {}, "", {"pavucontrol-qt"}),
                tool("mate-volume-control", {}, "MATE", {"mate-volume-control"})};
    }
    return {};
}

QStringList currentDesktops()
{
    return qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

QList<DesktopTool> preferredTools(const QList<DesktopTool>& candidates, const QStringList& desktops)
{
    QList<DesktopTool> own;
    QList<DesktopTool> others;
    for (const DesktopTool& candidate : candidates)
        (!candidate.desktop.isEmpty() && namesAny({candidate.desktop}, desktops) ? own : others).append(candidate);
    return own + others;
}

bool entryShowsOn(const QByteArray& entry, const QStringList& desktops)
{
    const std::optional<QStringList> only = DesktopEntries::listValue(entry, "OnlyShowIn");
    if (only && !namesAny(*only, desktops))
        return false;
    return !namesAny(DesktopEntries::listValue(entry, "NotShowIn").value_or(QStringList()), desktops);
}

std::optional<DesktopTool> firstInstalledTool(const QList<DesktopTool>& candidates, const QStringList& searchDirectories)
{
    for (const DesktopTool& candidate : candidates) {
        // A bare name only: a candidate never names a path of its own.
        if (candidate.program.isEmpty() || candidate.program.contains(QLatin1Char('/')))
            continue;
        for (const QString& directory : searchDirectories) {
            if (!QDir::isAbsolutePath(directory))
                continue;
            const QFileInfo file(QDir(directory).filePath(candidate.program));
            if (file.isFile() && file.isExecutable()) {
                DesktopTool found = candidate;
                found.program = file.absoluteFilePath();
                return found;
            }
        }
    }
    return std::nullopt;
}

DesktopTools& DesktopTools::shared()
{
    static DesktopTools* instance = new DesktopTools;
    return *instance;
}

DesktopTools::DesktopTools()
{
    resetLauncher();
}

void DesktopTools::resetLauncher()
{
    m_launcher = [](const QString& program, const QStringList& arguments, EndedEarly endedEarly) {
        return startDetachedWatched(program, arguments, watchTime, [endedEarly = std::move(endedEarly)](bool ranWell) {
            if (!ranWell && endedEarly)
                endedEarly();
        });
    };
}

void DesktopTools::setSearchDirectories(const QStringList& directories)
{
    m_searchDirectories = directories;
}

void DesktopTools::resetSearchDirectories()
{
    m_searchDirectories.reset();
}

void DesktopTools::setApplicationFolders(const QStringList& folders)
{
    m_applicationFolders = folders;
}

void DesktopTools::resetApplicationFolders()
{
    m_applicationFolders.reset();
}

void DesktopTools::setLauncher(Launcher launcher)
{
    m_launcher = std::move(launcher);
}

QStringList DesktopTools::searchDirectories() const
{
    if (m_searchDirectories)
        return *m_searchDirectories;
    const QString path = QProcessEnvironment::systemEnvironment().value(QStringLiteral("PATH"));
    QStringList directories;
    // Relative entries of $PATH would depend on the working directory; they are skipped.
    for (const QString& entry : path.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(entry))
            directories.append(entry);
    return directories;
}

bool DesktopTools::showsOn(const DesktopTool& tool, const QStringList& desktops) const
{
    const QStringList folders = m_applicationFolders ? *m_applicationFolders : DesktopEntries::defaultFolders();
    bool described = false;
    for (const QString& id : tool.entries) {
        // The first folder holding the entry decides for it, as in a desktop's menus.
        for (const QString& folder : folders) {
            const RegularFile file = RegularFile::open(folder + QLatin1Char('/') + id + QStringLiteral(".desktop"),
                                                       RegularFile::Links::follow);
            if (!file.isOpen())
                continue;
            const std::optional<QByteArray> entry = file.readAll(DesktopEntries::kEntryLimit);
            if (!entry)
                break;
            if (entryShowsOn(*entry, desktops))
                return true;
            described = true;
            break;
        }
    }
    // Without an entry nothing says the tool is of no use here.
    return !described;
}

bool DesktopTools::open(DesktopDestination destination, EndedEarly endedEarly)
{
    const QStringList desktops = currentDesktops();
    const QStringList directories = searchDirectories();
    for (const DesktopTool& candidate : preferredTools(desktopToolCandidates(destination), desktops)) {
        const std::optional<DesktopTool> installed = firstInstalledTool({candidate}, directories);
        if (installed && showsOn(*installed, desktops))
            return m_launcher && m_launcher(installed->program, installed->arguments, std::move(endedEarly));
    }
    return false;
}

void DesktopTools::openMemoryMonitor(const std::function<void(bool)>& completion, EndedEarly endedEarly)
{
    const bool opened = openActivityMonitor(std::move(endedEarly));
    if (completion)
        completion(opened);
}
