#pragma once

#include "Platform/PresenceProbe.h"
#include "Platform/WaylandPresence.h"

#include <QDBusConnection>
#include <QDeadlineTimer>

#include <memory>

class LogindSession;
class X11Presence;

// The presence of this Linux session: the display's edge for the frontmost application, idle time
// and display sleep (Wayland in a Wayland session, where X11 would see only XWayland's windows
// and input; X11 otherwise); logind for the console, lock and sleep; the application for quit.
// Without either display the first half answers "unknown".
class SystemPresence final : public PresenceEvents, public PresenceProbe {
    Q_OBJECT
public:
    static std::shared_ptr<SystemPresence> instance();
    // The process-wide one if it was made, else nothing; never makes it.
    static SystemPresence* instanceIfMade();

    // The process-wide one watches the system bus, DISPLAY and the application's quit.
    SystemPresence();
    // `display` empty: DISPLAY. `watchQuit`: also report quit and SIGTERM/SIGHUP as
    // willTerminate() (the KWin script unloaded first), and the session manager's commit-data
    // request as sessionEnding(). `wayland`: the Wayland edge's settings, used in a Wayland
    // session.
    SystemPresence(const QDBusConnection& systemBus, const QByteArray& display, bool watchQuit,
                   WaylandPresence::Options wayland = {});
    ~SystemPresence() override;

    double idleSeconds() override;
    std::optional<SessionState> session() override;
    std::optional<bool> consoleLocked() override { return std::nullopt; }
    std::optional<RunningApplication> frontmostApplication() override;
    std::optional<RunningApplication> runningApplication(const QString& identifier) override;
    double uptime() override { return monotonicUptimeSeconds(); }
    bool isAvailable() const override;
    std::optional<QString> unavailableReason() const override;

    void releaseSleepDelay() override;

    // The quit: asks KWin to unload the window script (a Wayland session on KDE Plasma) without
    // waiting, then, after the rest of the quit, waits for its answer until `deadline`.
    void unloadWindowScript();
    bool waitUntilWindowScriptUnloaded(QDeadlineTimer deadline);

    // XDG_SESSION_TYPE or WAYLAND_DISPLAY names a Wayland session.
    static bool isWaylandSession();

    static const QString kReasonNoLogind;

private:
    std::unique_ptr<X11Presence> m_x11;
    std::unique_ptr<WaylandPresence> m_wayland;
    std::unique_ptr<LogindSession> m_logind;
};
