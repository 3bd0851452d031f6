#include "Platform/SystemPresence.h"

#include "Platform/DesktopEntries.h"
#include "Platform/LogindSession.h"
#include "Platform/X11Presence.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <limits>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

// SIGTERM and SIGHUP (logout, shutdown, `kill`) become a queued event, so the archive is saved
// on the main thread before the program quits.
void watchTerminationSignals(SystemPresence* presence)
{
    if (g_signalPipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    ::fcntl(g_signalPipe[1], F_SETFL, O_NONBLOCK);
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, presence);
    QObject::connect(notifier, &QSocketNotifier::activated, presence, [presence] {
        char buffer[16];
        [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[0], buffer, sizeof buffer);
        Q_EMIT presence->willTerminate();
        QCoreApplication::quit();
    });
}

} // namespace

const QString SystemPresence::kReasonNoLogind
    = QStringLiteral("无法从 logind 读取登录会话，无法得知屏幕是否锁定，无法计时。");

std::shared_ptr<SystemPresence> SystemPresence::instance()
{
    static std::shared_ptr<SystemPresence> presence = std::make_shared<SystemPresence>();
    return presence;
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
        connect(app, &QCoreApplication::aboutToQuit, this, &PresenceEvents::willTerminate);
        // At logout the X server often goes away first and Qt then ends the process.
        if (auto* gui = qobject_cast<QGuiApplication*>(app))
            connect(gui, &QGuiApplication::commitDataRequest, this, [this] { Q_EMIT willTerminate(); });
        watchTerminationSignals(this);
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
