#pragma once

#include "Platform/PresenceProbe.h"

#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class DesktopEntries;

// The settings of the Wayland edge; tests point it at their own compositor and clock.
struct WaylandPresenceOptions {
    // The compositor's socket: a name in XDG_RUNTIME_DIR or an absolute path. Empty:
    // WAYLAND_DISPLAY.
    QString socket;
    // Seconds without input after which the compositor says idle: the screen-time idle limit.
    double idleTimeout = 60;
    // Monotonic seconds for the time since the idle event; CLOCK_MONOTONIC when absent.
    std::function<double()> clock;
    // sway's IPC socket; absent: SWAYSOCK, empty: none.
    std::optional<QString> swaySocket;
    // The bus on which KWin's script is loaded; absent: the session bus.
    std::optional<QDBusConnection> sessionBus;
    // The KWin script's name and the folder its file is written to (see KWinActiveWindow).
    QString kwinScriptName = QStringLiteral("morrowdial-active-window");
    QString kwinScriptFolder;
    // The installed applications; the shared list when absent.
    DesktopEntries* entries = nullptr;
};

// The Wayland edge of presence, over the program's own libwayland-client connection (its windows
// stay on XWayland). What it can tell depends on what the compositor publishes:
// - the active window: wlroots compositors through zwlr_foreign_toplevel_manager_v1, with the
//   process from sway's IPC where the compositor is sway; KWin through a script of its own
//   (KWinActiveWindow); nothing elsewhere (GNOME);
// - the time since the last input: ext_idle_notifier_v1, else org_kde_kwin_idle. These say only
//   "idle" once no input came for the timeout, and "resumed"; the idle time is 0 before the idle
//   event, the timeout plus the time since the event after it, and 0 again from "resumed";
// - display sleep: zwlr_output_power_manager_v1 where offered (asked every two seconds and never
//   held, since its holder excludes other clients), else awake.
// Window titles are never read. A lost compositor answers "unknown" from then on.
class WaylandPresence final : public QObject {
    Q_OBJECT
public:
    using Options = WaylandPresenceOptions;

    explicit WaylandPresence(Options options = {}, QObject* parent = nullptr);
    ~WaylandPresence() override;

    bool isConnected() const;
    // The compositor publishes the active window or the idle time (KWin's script counts once it
    // runs).
    bool isUsable() const;
    bool offersActiveWindow() const;
    bool offersIdle() const;

    // NaN without an idle protocol or a compositor.
    double idleSeconds();
    std::optional<RunningApplication> frontmostApplication();
    // Every output that reports its power mode is off.
    bool displayAsleep() const;
    // Quitting: asks KWin to unload the script, if one is loaded, without waiting for its answer;
    // the quit waits for that until its deadline, after the rest of it (see KWinActiveWindow).
    void unloadWindowScript();
    bool waitUntilWindowScriptUnloaded(QDeadlineTimer deadline);

    // Why screen time cannot be counted on this compositor, as a source text; nothing when it can
    // or while KWin's script is still being loaded.
    std::optional<QString> unavailableReason() const;

    static const QString kReasonNoConnection;
    static const QString kReasonNeitherWindowNorIdle;
    static const QString kReasonNoActiveWindow;
    static const QString kReasonNoIdle;
    static const QString kReasonKWinScriptFailed;

Q_SIGNALS:
    void activeWindowChanged(const RunningApplication& application);
    void displaySleepChanged(bool asleep);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
