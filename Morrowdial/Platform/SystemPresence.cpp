#include "Platform/SystemPresence.h"

#include "Platform/DesktopEntries.h"
#include "Platform/LogindSession.h"
#include "Platform/X11Presence.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <atomic>
#include <limits>

const QString SystemPresence::kReasonNoLogind
    = QStringLiteral("无法从 logind 读取登录会话，无法得知屏幕是否锁定，无法计时。");

namespace {

std::atomic<SystemPresence*> g_instance{nullptr};

} // namespace

std::shared_ptr<SystemPresence> SystemPresence::instance()
{
    static std::shared_ptr<SystemPresence> presence = [] {
        auto made = std::make_shared<SystemPresence>();
        g_instance.store(made.get());
        return made;
    }();
    return presence;
}

SystemPresence* SystemPresence::instanceIfMade()
{
    return g_instance.load();
}

bool SystemPresence::isWaylandSession()
{
    return qEnvironmentVariable("XDG_SESSION_TYPE").compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

SystemPresence::SystemPresence()
    : SystemPresence(QDBusConnection::systemBus(), QByteArray(), true)
{
}

SystemPresence::SystemPresence(const QDBusConnection& systemBus, const QByteArray& display, bool watchQuit,
                               WaylandPresence::Options wayland)
{
    const auto displaySleep = [this](bool asleep) {
        if (asleep)
            Q_EMIT screensDidSleep();
        else
            Q_EMIT screensDidWake();
    };
    if (isWaylandSession()) {
        m_wayland = std::make_unique<WaylandPresence>(std::move(wayland));
        connect(m_wayland.get(), &WaylandPresence::activeWindowChanged, this, &PresenceEvents::applicationActivated);
        connect(m_wayland.get(), &WaylandPresence::displaySleepChanged, this, displaySleep);
    } else if (!display.isEmpty() || !qEnvironmentVariableIsEmpty("DISPLAY")) {
        m_x11 = std::make_unique<X11Presence>(display);
        connect(m_x11.get(), &X11Presence::activeWindowChanged, this, &PresenceEvents::applicationActivated);
        connect(m_x11.get(), &X11Presence::displaySleepChanged, this, displaySleep);
        connect(m_x11.get(), &X11Presence::runningApplicationsChanged, this, &PresenceEvents::runningApplicationsChanged);
    }
    // The installed applications were read: icons not found before may be found now.
    connect(&DesktopEntries::shared(), &DesktopEntries::scanned, this, &PresenceEvents::runningApplicationsChanged);
    m_logind = std::make_unique<LogindSession>(systemBus);
    connect(m_logind.get(), &LogindSession::activeChanged, this, [this](bool active) {
        if (active)
            Q_EMIT sessionDidBecomeActive();
        else
            Q_EMIT sessionDidResignActive();
    });
    connect(m_logind.get(), &LogindSession::lockedChanged, this, [this](bool locked) {
        if (locked)
            Q_EMIT screenLocked();
        else
            Q_EMIT screenUnlocked();
    });
    connect(m_logind.get(), &LogindSession::prepareForSleep, this, [this](bool start) {
        if (start)
            Q_EMIT willSleep();
        else
            Q_EMIT didWake();
    });

    QCoreApplication* app = QCoreApplication::instance();
    if (watchQuit && app) {
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            // Before anything slow (the final save): the program may be ended at any moment now,
            // and a script left loaded in KWin calls a bus name that is gone until the next start.
            unloadWindowScript();
            Q_EMIT willTerminate();
        });
        // At logout the X server often goes away first and Qt then ends the process; but the
        // logout may also be cancelled.
        if (auto* gui = qobject_cast<QGuiApplication*>(app))
            connect(gui, &QGuiApplication::commitDataRequest, this, [this] { Q_EMIT sessionEnding(); });
    }
}

SystemPresence::~SystemPresence() = default;

double SystemPresence::idleSeconds()
{
    if (m_wayland)
        return m_wayland->idleSeconds();
    return m_x11 ? m_x11->idleSeconds() : std::numeric_limits<double>::quiet_NaN();
}

std::optional<SessionState> SystemPresence::session()
{
    if (!m_logind->isKnown())
        return std::nullopt;
    return SessionState{m_logind->active().value_or(false), m_logind->lockedHint()};
}

std::optional<RunningApplication> SystemPresence::frontmostApplication()
{
    if (m_wayland)
        return m_wayland->frontmostApplication();
    return m_x11 ? m_x11->frontmostApplication() : std::nullopt;
}

std::optional<RunningApplication> SystemPresence::runningApplication(const QString& identifier)
{
    return m_x11 ? m_x11->runningApplication(identifier) : std::nullopt;
}

bool SystemPresence::isAvailable() const
{
    if (m_wayland)
        return m_wayland->isUsable();
    return m_x11 && m_x11->isConnected();
}

std::optional<QString> SystemPresence::unavailableReason() const
{
    if (m_wayland) {
        if (auto reason = m_wayland->unavailableReason())
            return reason;
    }
    // Without logind the lock state is never known, and nothing can be counted.
    if (m_logind->isUnavailable())
        return kReasonNoLogind;
    return std::nullopt;
}

void SystemPresence::releaseSleepDelay()
{
    m_logind->releaseSleepDelay();
}

void SystemPresence::unloadWindowScript()
{
    if (m_wayland)
        m_wayland->unloadWindowScript();
}

bool SystemPresence::waitUntilWindowScriptUnloaded(QDeadlineTimer deadline)
{
    return !m_wayland || m_wayland->waitUntilWindowScriptUnloaded(deadline);
}
