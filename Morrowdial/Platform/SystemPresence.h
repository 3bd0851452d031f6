#pragma once

#include "Platform/PresenceProbe.h"

#include <QDBusConnection>

#include <memory>

class LogindSession;
class X11Presence;

// The presence of this Linux session: X11 for the frontmost application, idle time and display
// sleep; logind for the console, lock and sleep; the application for quit. Under Wayland, or
// without an X server, the X11 half answers "unknown".
class SystemPresence final : public PresenceEvents, public PresenceProbe {
    Q_OBJECT
public:
    static std::shared_ptr<SystemPresence> instance();

    // The process-wide one watches the system bus, DISPLAY and the application's quit.
    SystemPresence();
    // `display` empty: DISPLAY. `watchQuit`: also report quit, SIGTERM/SIGHUP and the session
    // manager's commit-data request as willTerminate().
    SystemPresence(const QDBusConnection& systemBus, const QByteArray& display, bool watchQuit);
    ~SystemPresence() override;

    double idleSeconds() override;
    std::optional<SessionState> session() override;
    std::optional<bool> consoleLocked() override { return std::nullopt; }
    std::optional<RunningApplication> frontmostApplication() override;
    std::optional<RunningApplication> runningApplication(const QString& identifier) override;
    double uptime() override { return monotonicUptimeSeconds(); }
    bool isAvailable() const override;

    void releaseSleepDelay() override;

    // XDG_SESSION_TYPE or WAYLAND_DISPLAY names a Wayland session.
    static bool isWaylandSession();

private:
    std::unique_ptr<X11Presence> m_x11;
    std::unique_ptr<LogindSession> m_logind;
};
