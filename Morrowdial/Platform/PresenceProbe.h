#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// One running application as the desktop describes it. Every fact but the process may be missing.
struct RunningApplication {
    // The desktop-entry id (without ".desktop") or, for a window without an entry, its WM_CLASS
    // class; the stable key of the application.
    std::optional<QString> identifier;
    qint64 pid = 0;
    // Seconds since 1970-01-01 UTC.
    std::optional<double> launchTime;
    std::optional<QString> name;
    // Fetched only when needed; may give a null icon.
    std::function<QIcon()> icon;
    // The installed applications are still being read, so the identifier may change to that of
    // a desktop entry; the presence announces it again once they are read.
    bool identityPending = false;
    // While identityPending: asks again, and gives the application as it is known now (still
    // pending, under its desktop entry's id, or under the id it has without one once the entries
    // are read or the wait for them has been given up).
    std::function<RunningApplication()> settle;
};

// The user's session as the session manager sees it.
struct SessionState {
    bool onConsole = false;
    std::optional<bool> locked;
};

// The system reads behind one presence sample. A source that is missing answers "unknown".
class PresenceProbe {
public:
    virtual ~PresenceProbe() = default;
    // Seconds since the last input of any kind; NaN when unknown.
    virtual double idleSeconds() = 0;
    // Nothing when no session manager can be asked.
    virtual std::optional<SessionState> session() = 0;
    // A second, independent lock flag; nothing when the system has none.
    virtual std::optional<bool> consoleLocked() = 0;
    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    // A running application with this identifier, if any; nothing when the system cannot say.
    virtual std::optional<RunningApplication> runningApplication(const QString& identifier)
    {
        Q_UNUSED(identifier);
        return std::nullopt;
    }
    // Monotonic seconds that stand still while the machine sleeps.
    virtual double uptime() = 0;
    // Whether a usable probe stands behind this object at all.
    virtual bool isAvailable() const { return true; }
    // Why this session cannot count screen time, as a source text to look up; nothing when it
    // can or when no reason is known.
    virtual std::optional<QString> unavailableReason() const { return std::nullopt; }
};

// The events around presence. Signals are delivered on the main thread.
class PresenceEvents : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Lets the machine go to sleep once the monitor has saved; a no-op without a sleep delay.
    virtual void releaseSleepDelay() {}

Q_SIGNALS:
    void applicationActivated(const RunningApplication& application);
    void willSleep();
    void didWake();
    void screensDidSleep();
    void screensDidWake();
    void sessionDidResignActive();
    void sessionDidBecomeActive();
    void screenLocked();
    void screenUnlocked();
    // Normal quit, SIGTERM/SIGHUP.
    void willTerminate();
    // The session manager asks to save (its commit-data request): the session may end now, or
    // the logout may still be cancelled and the program go on.
    void sessionEnding();
    // An application's window appeared, or the installed applications were read: look-ups that
    // found nothing may find something now.
    void runningApplicationsChanged();
};

// The probe of a system without any of these services.
class UnavailablePresenceProbe final : public PresenceProbe {
public:
    double idleSeconds() override;
    std::optional<SessionState> session() override { return std::nullopt; }
    std::optional<bool> consoleLocked() override { return std::nullopt; }
    std::optional<RunningApplication> frontmostApplication() override { return std::nullopt; }
    double uptime() override;
    bool isAvailable() const override { return false; }
};

// Seconds of CLOCK_MONOTONIC, which does not advance during suspend.
double monotonicUptimeSeconds();
// Seconds of CLOCK_BOOTTIME: like CLOCK_MONOTONIC, but suspend counts as time that passed.
double bootTimeSeconds();
// Seconds since 2001-01-01 UTC from the realtime clock, with sub-millisecond precision.
double wallClockSecondsSince2001();

Q_DECLARE_METATYPE(RunningApplication)
