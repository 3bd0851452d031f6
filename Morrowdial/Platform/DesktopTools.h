#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

// One desktop tool that can stand for a destination: a program and its arguments, the desktop it
// belongs to ("GNOME", "KDE", "XFCE", "MATE", "LXDE" as XDG_CURRENT_DESKTOP names them; empty
// for a tool of no desktop) and the desktop entries (ids without ".desktop") that describe it.
struct DesktopTool {
    QString program;
    QStringList arguments;
    QString desktop;
    QStringList entries;
    friend bool operator==(const DesktopTool&, const DesktopTool&) = default;
};

enum class DesktopDestination {
    systemMonitor,
    powerSettings,
    networkSettings,
    soundSettings,
};

// The tools that can open a destination, in catalogue order: GNOME, KDE Plasma, Xfce, MATE, then
// desktop-neutral ones.
QList<DesktopTool> desktopToolCandidates(DesktopDestination destination);

// XDG_CURRENT_DESKTOP: a colon-separated list of names ("ubuntu:GNOME").
QStringList currentDesktops();

// The candidates in the order to try them on the running desktop: its own tools first, then the
// others, each in catalogue order. Names compare without case.
QList<DesktopTool> preferredTools(const QList<DesktopTool>& candidates, const QStringList& desktops);

// Whether a desktop entry lets its program show on the running desktop: by its [Desktop Entry]
// keys OnlyShowIn (one of the desktops must be listed) and NotShowIn (none may be); an entry
// without them shows everywhere.
bool entryShowsOn(const QByteArray& entry, const QStringList& desktops);

// The first candidate whose program is an executable file in one of `searchDirectories`, with the
// program replaced by that file's absolute path; none when nothing is installed.
std::optional<DesktopTool> firstInstalledTool(const QList<DesktopTool>& candidates, const QStringList& searchDirectories);

// Opens the desktop's own system monitor and settings panes. Tools are tried with the running
// desktop's own first, skipping those whose desktop entry keeps them off this desktop, and are
// started detached with an argument list, never through a shell. Each operation returns whether
// a tool started and shows nothing itself; where the caller asks, a tool that quits at once with
// a failure (a settings tool of another desktop does) is reported afterwards.
class DesktopTools {
public:
    // How long a started tool is watched for a failing exit.
    static constexpr std::chrono::milliseconds watchTime{3000};

    // Called on the main thread when a tool that started ended at once with a failure.
    using EndedEarly = std::function<void()>;
    // Starts a program detached; true when it started. `endedEarly` (which may be empty) runs
    // later if it then ends at once with a failure.
    using Launcher = std::function<bool(const QString& program, const QStringList& arguments, EndedEarly endedEarly)>;

    static DesktopTools& shared();

    bool open(DesktopDestination destination, EndedEarly endedEarly = {});
    bool openActivityMonitor(EndedEarly endedEarly = {}) { return open(DesktopDestination::systemMonitor, std::move(endedEarly)); }
    // Opens the system monitor like openActivityMonitor() and hands the outcome to `completion`
    // at once, before returning.
    void openMemoryMonitor(const std::function<void(bool)>& completion, EndedEarly endedEarly = {});
    bool openBatterySettings(EndedEarly endedEarly = {}) { return open(DesktopDestination::powerSettings, std::move(endedEarly)); }
    bool openNetworkSettings() { return open(DesktopDestination::networkSettings); }
    bool openSoundSettings() { return open(DesktopDestination::soundSettings); }

    // For tests and other desktops: where programs are looked for (default: $PATH's absolute
    // entries), where desktop entries are (default: the XDG applications folders) and how tools
    // are started (default: detached, watched for watchTime).
    void setSearchDirectories(const QStringList& directories);
    void resetSearchDirectories();
    void setApplicationFolders(const QStringList& folders);
    void resetApplicationFolders();
    void setLauncher(Launcher launcher);
    void resetLauncher();

private:
    DesktopTools();
    QStringList searchDirectories() const;
    // Whether the first of the tool's desktop entries found lets it show on `desktops`.
    bool showsOn(const DesktopTool& tool, const QStringList& desktops) const;

    std::optional<QStringList> m_searchDirectories;
    std::optional<QStringList> m_applicationFolders;
    Launcher m_launcher;
};
