#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

// One desktop tool that can stand for a destination: a program and its arguments.
struct DesktopTool {
    QString program;
    QStringList arguments;
    friend bool operator==(const DesktopTool&, const DesktopTool&) = default;
};

enum class DesktopDestination {
    systemMonitor,
    powerSettings,
    networkSettings,
    soundSettings,
};

// The tools that can open a destination, in order of preference: GNOME, KDE Plasma, Xfce, MATE,
// then desktop-neutral ones.
QList<DesktopTool> desktopToolCandidates(DesktopDestination destination);

// The first candidate whose program is an executable file in one of `searchDirectories`, with the
// program replaced by that file's absolute path; none when nothing is installed.
std::optional<DesktopTool> firstInstalledTool(const QList<DesktopTool>& candidates, const QStringList& searchDirectories);

// The program's web pages on the maker's host.
namespace AppLinks {
QUrl privacyPolicy();
QUrl support();
} // namespace AppLinks

// The shared actions of the cards, the popover, the menus and the windows. Operations that open
// a destination return whether it was opened and show nothing themselves. Tools are started
// detached with an argument list, never through a shell.
class MenuBarActions : public QObject {
    Q_OBJECT
public:
    // Starts a program detached; true when it started.
    using Launcher = std::function<bool(const QString& program, const QStringList& arguments)>;

    static MenuBarActions& shared();

    void showAbout();
    // Opens the settings window (through settingsRequested) on the page it shows.
    void openSettings();
    // Stores `page` under "settings.selectedPage" when given, then opens the settings window.
    void openSettingsPage(const std::optional<QString>& page);
    bool openActivityMonitor();
    // Opens the system monitor like openActivityMonitor() and hands the outcome to `completion`
    // at once, before returning.
    void openMemoryMonitor(const std::function<void(bool)>& completion);
    bool openBatterySettings();
    bool openNetworkSettings();
    bool openSoundSettings();
    bool openLink(const QUrl& url);
    void quitApp();

    // For tests and other desktops: where programs are looked for (default: $PATH's absolute
    // entries) and how they are started (default: QProcess::startDetached).
    void setSearchDirectories(const QStringList& directories);
    void resetSearchDirectories();
    void setLauncher(Launcher launcher);
    void resetLauncher();

    bool open(DesktopDestination destination);

Q_SIGNALS:
    // The settings window's owner shows it and brings it forward.
    void settingsRequested();
    // The in-process show-dashboard request; it carries nothing.
    void showDashboardRequested();

private:
    MenuBarActions();
    QStringList searchDirectories() const;

    std::optional<QStringList> m_searchDirectories;
    Launcher m_launcher;
};
