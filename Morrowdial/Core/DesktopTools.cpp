#include "Platform/DesktopTools.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

namespace {

DesktopTool tool(const char* program, std::initializer_list<const char*> arguments = {})
{
    DesktopTool result{QString::fromLatin1(program), {}};
    for (const char* argument : arguments)
        result.arguments.append(QString::fromLatin1(argument));
    return result;
}

} // namespace

QList<DesktopTool> desktopToolCandidates(DesktopDestination destination)
{
    switch (destination) {
    case DesktopDestination::systemMonitor:
        return {tool("gnome-system-monitor"), tool("plasma-systemmonitor"), tool("ksysguard"), tool("xfce4-taskmanager"),
                tool("mate-system-monitor"), tool("lxtask")};
    case DesktopDestination::powerSettings:
        return {tool("gnome-control-center", {"power"}), tool("systemsettings", {"kcm_powerdevilprofilesconfig"}),
                tool("xfce4-power-manager-settings"), tool("mate-power-preferences")};
    case DesktopDestination::networkSettings:
        return {tool("gnome-control-center", {"network"}), tool("systemsettings", {"kcm_networkmanagement"}),
                tool("nm-connection-editor")};
    case DesktopDestination::soundSettings:
        return {tool("gnome-control-center", {"sound"}), tool("systemsettings", {"kcm_pulseaudio"}),
                tool("pavucontrol"), tool("pavucontrol-qt"), tool("mate-volume-control")};
    }
    return {};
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
            if (file.isFile() && file.isExecutable())
                return DesktopTool{file.absoluteFilePath(), candidate.arguments};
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
    m_launcher = [](const QString& program, const QStringList& arguments) {
        return QProcess::startDetached(program, arguments);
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

bool DesktopTools::open(DesktopDestination destination)
{
    const std::optional<DesktopTool> found = firstInstalledTool(desktopToolCandidates(destination), searchDirectories());
    if (!found || !m_launcher)
        return false;
    return m_launcher(found->program, found->arguments);
}

void DesktopTools::openMemoryMonitor(const std::function<void(bool)>& completion)
{
    const bool opened = openActivityMonitor();
    if (completion)
        completion(opened);
}
