#include "MenuBar/MenuBarActions.h"

#include "Core/AppVersion.h"
#include "Core/L10n.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QProcessEnvironment>
#include <QWidget>

namespace {

DesktopTool tool(const char* program, std::initializer_list<const char*> arguments = {})
{
    DesktopTool result{QString::fromLatin1(program), {}};
    for (const char* argument : arguments)
        result.arguments.append(QString::fromLatin1(argument));
    return result;
}

void activateApplication()
{
    if (QWidget* window = QApplication::activeWindow())
        window->activateWindow();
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

namespace AppLinks {

QUrl privacyPolicy()
{
    static const QUrl url(QStringLiteral("https://") + AppVersion::webHost() + QStringLiteral("/privacy/"));
    return url;
}

QUrl support()
{
    static const QUrl url(QStringLiteral("https://") + AppVersion::webHost() + QStringLiteral("/support/"));
    return url;
}

} // namespace AppLinks

MenuBarActions& MenuBarActions::shared()
{
    static MenuBarActions* instance = new MenuBarActions;
    return *instance;
}

MenuBarActions::MenuBarActions()
{
    resetLauncher();
}

void MenuBarActions::resetLauncher()
{
    m_launcher = [](const QString& program, const QStringList& arguments) {
        return QProcess::startDetached(program, arguments);
    };
}

void MenuBarActions::setSearchDirectories(const QStringList& directories)
{
    m_searchDirectories = directories;
}

void MenuBarActions::resetSearchDirectories()
{
    m_searchDirectories.reset();
}

void MenuBarActions::setLauncher(Launcher launcher)
{
    m_launcher = std::move(launcher);
}

QStringList MenuBarActions::searchDirectories() const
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

bool MenuBarActions::open(DesktopDestination destination)
{
    const std::optional<DesktopTool> found = firstInstalledTool(desktopToolCandidates(destination), searchDirectories());
    if (!found || !m_launcher)
        return false;
    return m_launcher(found->program, found->arguments);
}

void MenuBarActions::showAbout()
{
    activateApplication();
    QMessageBox box;
    box.setWindowTitle(QStringLiteral("Morrowdial"));
    box.setTextFormat(Qt::PlainText);
    box.setText(QStringLiteral("Morrowdial ") + AppVersion::marketingVersion());
    box.setInformativeText(L10n::string(QStringLiteral("系统资源与本地 Agent Token 监控")));
    box.setIconPixmap(QApplication::windowIcon().pixmap(64, 64));
    box.exec();
}

void MenuBarActions::openSettings()
{
    activateApplication();
    Q_EMIT settingsRequested();
}

void MenuBarActions::openSettingsPage(const std::optional<QString>& page)
{
    if (page)
        UserDefaults::standard().setString(SettingsKeys::settingsPage, *page);
    openSettings();
}

bool MenuBarActions::openActivityMonitor()
{
    return open(DesktopDestination::systemMonitor);
}

void MenuBarActions::openMemoryMonitor(const std::function<void(bool)>& completion)
{
    const bool opened = openActivityMonitor();
    if (completion)
        completion(opened);
}

bool MenuBarActions::openBatterySettings()
{
    return open(DesktopDestination::powerSettings);
}

bool MenuBarActions::openNetworkSettings()
{
    return open(DesktopDestination::networkSettings);
}

bool MenuBarActions::openSoundSettings()
{
    return open(DesktopDestination::soundSettings);
}

bool MenuBarActions::openLink(const QUrl& url)
{
    if (!url.isValid() || url.scheme() != QStringLiteral("https"))
        return false;
    return QDesktopServices::openUrl(url);
}

void MenuBarActions::quitApp()
{
    QCoreApplication::quit();
}
