#pragma once

#include <QList>
#include <QString>
#include <QStringList>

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

// Opens the desktop's own system monitor and settings panes. Tools are started detached with an
// argument list, never through a shell. Each operation returns whether the tool started and shows
// nothing itself.
class DesktopTools {
public:
    // Starts a program detached; true when it started.
    using Launcher = std::function<bool(const QString& program, const QStringList& arguments)>;

    static DesktopTools& shared();

    bool open(DesktopDestination destination);
    bool openActivityMonitor() { return open(DesktopDestination::systemMonitor); }
    // Opens the system monitor like openActivityMonitor() and hands the outcome to `completion`
    // at once, before returning.
    void openMemoryMonitor(const std::function<void(bool)>& completion);
    bool openBatterySettings() { return open(DesktopDestination::powerSettings); }
    bool openNetworkSettings() { return open(DesktopDestination::networkSettings); }
    bool openSoundSettings() { return open(DesktopDestination::soundSettings); }

    // For tests and other desktops: where programs are looked for (default: $PATH's absolute
    // entries) and how they are started (default: QProcess::startDetached).
    void setSearchDirectories(const QStringList& directories);
    void resetSearchDirectories();
    void setLauncher(Launcher launcher);
    void resetLauncher();

private:
    DesktopTools();
    QStringList searchDirectories() const;

    std::optional<QStringList> m_searchDirectories;
    Launcher m_launcher;
};
