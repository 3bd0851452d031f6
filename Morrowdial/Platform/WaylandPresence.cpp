#include "Platform/WaylandPresence.h"

#include "Platform/DesktopEntries.h"
#include "Platform/KWinActiveWindow.h"
#include "Platform/SwayIpc.h"
#include "Platform/WindowApplication.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <ext-idle-notify-v1-client-protocol.h>
#include <idle-client-protocol.h>
#include <wayland-client.h>
#include <wlr-foreign-toplevel-management-unstable-v1-client-protocol.h>
#include <wlr-output-power-management-unstable-v1-client-protocol.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <poll.h>
#include <vector>

const QString WaylandPresence::kReasonNoConnection
    = QStringLiteral("无法连接 Wayland 显示服务器，屏幕使用时间无法计时。");
const QString WaylandPresence::kReasonNeitherWindowNorIdle
    = QStringLiteral("这个 Wayland 桌面（例如 GNOME）既不向其他程序提供当前窗口，也不提供输入空闲时间，无法计时。");
const QString WaylandPresence::kReasonNoActiveWindow
    = QStringLiteral("这个 Wayland 桌面不向其他程序提供当前窗口，无法计时。");
const QString WaylandPresence::kReasonNoIdle = QStringLiteral("这个 Wayland 桌面不提供输入空闲时间，无法计时。");
const QString WaylandPresence::kReasonKWinScriptFailed
    = QStringLiteral("Morrowdial 未能在 KWin 中载入当前窗口脚本，无法计时。");

struct WaylandPresence::Private {
    struct Toplevel {
        Private* owner = nullptr;
        zwlr_foreign_toplevel_handle_v1* handle = nullptr;
        // The protocol sends changes and then "done"; only done states count.
        QString pendingAppId;
        bool pendingActivated = false;
        QString appId;
        bool activated = false;
    };
    struct Output {
        Private* owner = nullptr;
        uint32_t name = 0;
        wl_output* output = nullptr;
        // An open question about the power mode.
        zwlr_output_power_v1* query = nullptr;
        std::optional<bool> on;
    };

    WaylandPresence* q = nullptr;
    Options options;
    DesktopEntries* entries = nullptr;

    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    uint32_t seatName = 0;
    zwlr_foreign_toplevel_manager_v1* toplevelManager = nullptr;
    ext_idle_notifier_v1* extIdle = nullptr;
    ext_idle_notification_v1* extNotification = nullptr;
    org_kde_kwin_idle* kdeIdle = nullptr;
    org_kde_kwin_idle_timeout* kdeTimeout = nullptr;
    zwlr_output_power_manager_v1* powerManager = nullptr;
    std::vector<std::unique_ptr<Toplevel>> toplevels;
    std::vector<std::unique_ptr<Output>> outputs;
    QSocketNotifier* notifier = nullptr;
    QTimer* powerTimer = nullptr;

    Toplevel* active = nullptr;
    QString announcedAppId;
    // What the compositor said about the active window, to name it again once the desktop
    // entries are read.
    WindowFacts activeFacts;
    // Counts changes of the active window, so that a late answer about an earlier one is dropped.
    quint64 activeSerial = 0;
    std::optional<RunningApplication> activeApplication;
    std::optional<double> idleSince;
    // Set once the start has asked for idle notifications; later seats get theirs at once.
    bool watchingIdle = false;
    bool asleep = false;

    SwayIpc* sway = nullptr;
    KWinActiveWindow* kwin = nullptr;

    double now() const { return options.clock ? options.clock() : monotonicUptimeSeconds(); }

    uint32_t timeoutMilliseconds() const
    {
        const double ms = std::round(options.idleTimeout * 1000.0);
        if (!(ms >= 1))
            return 1;
        return ms >= 4.0e9 ? 4'000'000'000u : static_cast<uint32_t>(ms);
    }

    // --- registry ---------------------------------------------------------------------------

    static void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
    {
        auto* d = static_cast<Private*>(data);
        const auto is = [interface](const wl_interface& known) { return std::strcmp(interface, known.name) == 0; };
        if (is(wl_seat_interface) && !d->seat) {
            // Version 1: only handed on to the idle protocols; its events are not needed.
            d->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
            d->seatName = name;
            // A seat or idle protocol that comes after the start (a seat removed and added
            // again) is watched too.
            if (d->watchingIdle)
                d->startIdle();
        } else if (is(zwlr_foreign_toplevel_manager_v1_interface) && !d->toplevelManager) {
            d->toplevelManager = static_cast<zwlr_foreign_toplevel_manager_v1*>(wl_registry_bind(
                registry, name, &zwlr_foreign_toplevel_manager_v1_interface, std::min<uint32_t>(version, 3)));
            zwlr_foreign_toplevel_manager_v1_add_listener(d->toplevelManager, &managerListener, d);
        } else if (is(ext_idle_notifier_v1_interface) && !d->extIdle) {
            d->extIdle = static_cast<ext_idle_notifier_v1*>(wl_registry_bind(registry, name, &ext_idle_notifier_v1_interface, 1));
            if (d->watchingIdle)
                d->startIdle();
        } else if (is(org_kde_kwin_idle_interface) && !d->kdeIdle) {
            d->kdeIdle = static_cast<org_kde_kwin_idle*>(wl_registry_bind(registry, name, &org_kde_kwin_idle_interface, 1));
            if (d->watchingIdle)
                d->startIdle();
        } else if (is(zwlr_output_power_manager_v1_interface) && !d->powerManager) {
            d->powerManager = static_cast<zwlr_output_power_manager_v1*>(
                wl_registry_bind(registry, name, &zwlr_output_power_manager_v1_interface, 1));
        } else if (is(wl_output_interface)) {
            auto output = std::make_unique<Output>();
            output->owner = d;
            output->name = name;
            // Version 1 without a listener: only its identity is needed.
            output->output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1));
            d->outputs.push_back(std::move(output));
        }
    }

    static void globalRemove(void* data, wl_registry*, uint32_t name)
    {
        auto* d = static_cast<Private*>(data);
        const auto it = std::find_if(d->outputs.begin(), d->outputs.end(),
                                     [name](const auto& output) { return output->name == name; });
        if (it != d->outputs.end()) {
            destroyOutput(**it);
            d->outputs.erase(it);
            d->updateSleep();
        } else if (d->seat && name == d->seatName) {
            d->stopIdle();
            wl_seat_destroy(d->seat);
            d->seat = nullptr;
        }
    }

    static constexpr wl_registry_listener registryListener{global, globalRemove};

    // --- toplevels --------------------------------------------------------------------------

    static void toplevelCreated(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle)
    {
        auto* d = static_cast<Private*>(data);
        auto toplevel = std::make_unique<Toplevel>();
        toplevel->owner = d;
        toplevel->handle = handle;
        zwlr_foreign_toplevel_handle_v1_add_listener(handle, &toplevelListener, toplevel.get());
        d->toplevels.push_back(std::move(toplevel));
    }

    static void managerFinished(void* data, zwlr_foreign_toplevel_manager_v1* manager)
    {
        auto* d = static_cast<Private*>(data);
        zwlr_foreign_toplevel_manager_v1_destroy(manager);
        d->toplevelManager = nullptr;
    }

    static constexpr zwlr_foreign_toplevel_manager_v1_listener managerListener{toplevelCreated, managerFinished};

    // Titles name the user's documents: they are received, as the protocol requires, and dropped.
    static void toplevelTitle(void*, zwlr_foreign_toplevel_handle_v1*, const char*) {}

    static void toplevelAppId(void* data, zwlr_foreign_toplevel_handle_v1*, const char* appId)
    {
        static_cast<Toplevel*>(data)->pendingAppId = QString::fromUtf8(appId);
    }

    static void toplevelOutput(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}

    static void toplevelState(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* state)
    {
        auto* toplevel = static_cast<Toplevel*>(data);
        const auto* values = static_cast<const uint32_t*>(state->data);
        const size_t count = state->size / sizeof(uint32_t);
        toplevel->pendingActivated
            = std::find(values, values + count, uint32_t(ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED)) != values + count;
    }

    static void toplevelDone(void* data, zwlr_foreign_toplevel_handle_v1*)
    {
        auto* toplevel = static_cast<Toplevel*>(data);
        toplevel->appId = toplevel->pendingAppId;
        toplevel->activated = toplevel->pendingActivated;
        toplevel->owner->toplevelChanged(toplevel);
    }

    static void toplevelClosed(void* data, zwlr_foreign_toplevel_handle_v1* handle)
    {
        auto* toplevel = static_cast<Toplevel*>(data);
        Private* d = toplevel->owner;
        if (d->active == toplevel)
            d->setActive(nullptr);
        zwlr_foreign_toplevel_handle_v1_destroy(handle);
        std::erase_if(d->toplevels, [toplevel](const auto& t) { return t.get() == toplevel; });
    }

    static void toplevelParent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}

    static constexpr zwlr_foreign_toplevel_handle_v1_listener toplevelListener{
        toplevelTitle, toplevelAppId, toplevelOutput, toplevelOutput, toplevelState, toplevelDone, toplevelClosed,
        toplevelParent};

    void toplevelChanged(Toplevel* toplevel)
    {
        if (toplevel->activated) {
            if (active != toplevel || announcedAppId != toplevel->appId)
                setActive(toplevel);
        } else if (active == toplevel) {
            setActive(nullptr);
        }
    }

    void setActive(Toplevel* toplevel)
    {
        active = toplevel;
        ++activeSerial;
        activeApplication.reset();
        announcedAppId.clear();
        if (!toplevel)
            return;
        announcedAppId = toplevel->appId;
        WindowFacts facts;
        facts.windowClass = toplevel->appId;
        activeFacts = facts;
        activeApplication = applicationOfWindow(*entries, facts);
        if (!sway) {
            announce();
            return;
        }
        // The process comes from sway's own view of the focus, taken only when it names the same
        // application; the activation is announced once that answer is in.
        const quint64 serial = activeSerial;
        sway->focusedWindow([this, serial, facts](std::optional<SwayWindow> window) mutable {
            if (serial != activeSerial)
                return;
            if (window && window->appId == facts.windowClass) {
                facts.pid = window->pid;
                activeFacts = facts;
                activeApplication = applicationOfWindow(*entries, facts);
            }
            announce();
        });
    }

    void announce()
    {
        if (activeApplication)
            Q_EMIT q->activeWindowChanged(*activeApplication);
    }

    void kwinWindowChanged()
    {
        ++activeSerial;
        activeApplication.reset();
        if (const auto& window = kwin->activeWindow()) {
            activeFacts = WindowFacts{window->desktopFileName, QString(), window->resourceClass, window->pid};
            activeApplication = applicationOfWindow(*entries, activeFacts);
            announce();
        }
    }

    // An application met while the desktop entries were read is announced again under its entry.
    void entriesScanned()
    {
        if (!activeApplication || !activeApplication->identityPending)
            return;
        activeApplication = applicationOfWindow(*entries, activeFacts);
        if (activeApplication && !activeApplication->identityPending)
            announce();
    }

    // --- idle -------------------------------------------------------------------------------

    static void idled(void* data, ext_idle_notification_v1*)
    {
        auto* d = static_cast<Private*>(data);
        d->idleSince = d->now();
    }

    static void resumed(void* data, ext_idle_notification_v1*) { static_cast<Private*>(data)->idleSince.reset(); }

    static constexpr ext_idle_notification_v1_listener extIdleListener{idled, resumed};

    static void kdeIdled(void* data, org_kde_kwin_idle_timeout*)
    {
        auto* d = static_cast<Private*>(data);
        d->idleSince = d->now();
    }

    static void kdeResumed(void* data, org_kde_kwin_idle_timeout*) { static_cast<Private*>(data)->idleSince.reset(); }

    static constexpr org_kde_kwin_idle_timeout_listener kdeIdleListener{kdeIdled, kdeResumed};

    void startIdle()
    {
        watchingIdle = true;
        if (!seat || extNotification || kdeTimeout)
            return;
        if (extIdle) {
            extNotification = ext_idle_notifier_v1_get_idle_notification(extIdle, timeoutMilliseconds(), seat);
            ext_idle_notification_v1_add_listener(extNotification, &extIdleListener, this);
        } else if (kdeIdle) {
            kdeTimeout = org_kde_kwin_idle_get_idle_timeout(kdeIdle, seat, timeoutMilliseconds());
            org_kde_kwin_idle_timeout_add_listener(kdeTimeout, &kdeIdleListener, this);
        }
    }

    void stopIdle()
    {
        if (extNotification)
            ext_idle_notification_v1_destroy(extNotification);
        if (kdeTimeout)
            org_kde_kwin_idle_timeout_release(kdeTimeout);
        extNotification = nullptr;
        kdeTimeout = nullptr;
        idleSince.reset();
    }

    // --- display power ----------------------------------------------------------------------

    // The protocol gives one client at a time control of an output's power, and a client that
    // holds it keeps others (wlopm, a shell's blanking) from switching the display off. So the
    // mode is asked every two seconds and the object given back at once, as X11's DPMS is polled.
    static void powerMode(void* data, zwlr_output_power_v1* query, uint32_t mode)
    {
        auto* output = static_cast<Output*>(data);
        zwlr_output_power_v1_destroy(query);
        output->query = nullptr;
        output->on = mode == ZWLR_OUTPUT_POWER_V1_MODE_ON;
        output->owner->updateSleep();
    }

    // Another client controls this output's power: its mode is unknown until it lets go.
    static void powerFailed(void* data, zwlr_output_power_v1* query)
    {
        auto* output = static_cast<Output*>(data);
        zwlr_output_power_v1_destroy(query);
        output->query = nullptr;
        output->on.reset();
        output->owner->updateSleep();
    }

    static constexpr zwlr_output_power_v1_listener powerListener{powerMode, powerFailed};

    void queryPower()
    {
        if (!powerManager)
            return;
        for (const auto& output : outputs) {
            if (output->query)
                continue;
            output->query = zwlr_output_power_manager_v1_get_output_power(powerManager, output->output);
            zwlr_output_power_v1_add_listener(output->query, &powerListener, output.get());
        }
        if (display)
            wl_display_flush(display);
    }

    static void destroyOutput(Output& output)
    {
        if (output.query)
            zwlr_output_power_v1_destroy(output.query);
        wl_output_destroy(output.output);
        output.query = nullptr;
        output.output = nullptr;
    }

    void updateSleep()
    {
        bool known = false;
        bool allOff = true;
        for (const auto& output : outputs) {
            if (output->on) {
                known = true;
                allOff = allOff && !*output->on;
            }
        }
        const bool now = known && allOff;
        if (now == asleep)
            return;
        asleep = now;
        Q_EMIT q->displaySleepChanged(now);
    }

    // --- connection -------------------------------------------------------------------------

    void readEvents()
    {
        if (!display)
            return;
        while (wl_display_prepare_read(display) != 0) {
            if (wl_display_dispatch_pending(display) < 0) {
                lose();
                return;
            }
        }
        wl_display_flush(display);
        // The notifier may have fired for data that a dispatch already read: never block here.
        pollfd p{wl_display_get_fd(display), POLLIN, 0};
        if (::poll(&p, 1, 0) > 0) {
            if (wl_display_read_events(display) < 0) {
                lose();
                return;
            }
        } else {
            wl_display_cancel_read(display);
        }
        if (wl_display_dispatch_pending(display) < 0) {
            lose();
            return;
        }
        wl_display_flush(display);
    }

    // The compositor went away (logout) or ended the connection: "unknown" from now on.
    void lose()
    {
        tearDown();
        activeApplication.reset();
        updateSleep();
    }

    void tearDown()
    {
        delete kwin;
        kwin = nullptr;
        // This may run inside the notifier's own signal.
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
        notifier = nullptr;
        delete powerTimer;
        powerTimer = nullptr;
        ++activeSerial;
        active = nullptr;
        for (const auto& toplevel : toplevels)
            zwlr_foreign_toplevel_handle_v1_destroy(toplevel->handle);
        toplevels.clear();
        if (toplevelManager)
            zwlr_foreign_toplevel_manager_v1_destroy(toplevelManager);
        toplevelManager = nullptr;
        stopIdle();
        if (extIdle)
            ext_idle_notifier_v1_destroy(extIdle);
        if (kdeIdle)
            org_kde_kwin_idle_destroy(kdeIdle);
        extIdle = nullptr;
        kdeIdle = nullptr;
        for (const auto& output : outputs)
            destroyOutput(*output);
        outputs.clear();
        if (powerManager)
            zwlr_output_power_manager_v1_destroy(powerManager);
        powerManager = nullptr;
        if (seat)
            wl_seat_destroy(seat);
        seat = nullptr;
        if (registry)
            wl_registry_destroy(registry);
        registry = nullptr;
        if (display)
            wl_display_disconnect(display);
        display = nullptr;
    }
};

WaylandPresence::WaylandPresence(Options options, QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    d->q = this;
    d->options = std::move(options);
    d->entries = d->options.entries ? d->options.entries : &DesktopEntries::shared();
    connect(d->entries, &DesktopEntries::scanned, this, [this] { d->entriesScanned(); });

    const QByteArray socket = QFile::encodeName(d->options.socket);
    d->display = wl_display_connect(socket.isEmpty() ? nullptr : socket.constData());
    if (!d->display)
        return;
    d->registry = wl_display_get_registry(d->display);
    wl_registry_add_listener(d->registry, &Private::registryListener, d.get());
    if (wl_display_roundtrip(d->display) < 0) {
        d->tearDown();
        return;
    }
    d->startIdle();
    d->queryPower();
    if (d->toplevelManager) {
        const QString swaySocket = d->options.swaySocket.value_or(qEnvironmentVariable("SWAYSOCK"));
        if (!swaySocket.isEmpty())
            d->sway = new SwayIpc(swaySocket, this);
    } else {
        d->kwin = new KWinActiveWindow(d->options.sessionBus.value_or(QDBusConnection::sessionBus()),
                                       d->options.kwinScriptName, d->options.kwinScriptFolder, this);
        connect(d->kwin, &KWinActiveWindow::activeWindowChanged, this, [this] { d->kwinWindowChanged(); });
    }
    // The toplevels and power modes that the compositor sends for the objects just bound.
    if (wl_display_roundtrip(d->display) < 0) {
        d->tearDown();
        return;
    }
    // Requests made while the round trip dispatched (power questions given back) go out now.
    wl_display_flush(d->display);
    d->notifier = new QSocketNotifier(wl_display_get_fd(d->display), QSocketNotifier::Read, this);
    connect(d->notifier, &QSocketNotifier::activated, this, [this] { d->readEvents(); });
    if (d->powerManager) {
        d->powerTimer = new QTimer(this);
        d->powerTimer->setInterval(2000);
        connect(d->powerTimer, &QTimer::timeout, this, [this] { d->queryPower(); });
        d->powerTimer->start();
    }
}

WaylandPresence::~WaylandPresence()
{
    delete d->sway;
    d->sway = nullptr;
    d->tearDown();
}

bool WaylandPresence::isConnected() const
{
    return d->display != nullptr;
}

bool WaylandPresence::offersActiveWindow() const
{
    return d->display
        && (d->toplevelManager || (d->kwin && d->kwin->status() == KWinActiveWindow::Status::Running));
}

bool WaylandPresence::offersIdle() const
{
    return d->display && (d->extNotification || d->kdeTimeout);
}

bool WaylandPresence::isUsable() const
{
    return offersActiveWindow() || offersIdle();
}

double WaylandPresence::idleSeconds()
{
    if (!offersIdle())
        return std::numeric_limits<double>::quiet_NaN();
    if (!d->idleSince)
        return 0;
    return d->options.idleTimeout + std::max(0.0, d->now() - *d->idleSince);
}

std::optional<RunningApplication> WaylandPresence::frontmostApplication()
{
    // The wait for the entries' scan may have been given up on without a word: ask again while
    // pending. What was announced stays, so that the scan's end announces the entry.
    if (d->activeApplication && d->activeApplication->identityPending && d->activeApplication->settle)
        return d->activeApplication->settle();
    return d->activeApplication;
}

void WaylandPresence::unloadWindowScript()
{
    if (d->kwin)
        d->kwin->unload();
}

bool WaylandPresence::waitUntilWindowScriptUnloaded(QDeadlineTimer deadline)
{
    return !d->kwin || d->kwin->waitForUnloadAnswer(deadline);
}

bool WaylandPresence::displayAsleep() const
{
    return d->asleep;
}

std::optional<QString> WaylandPresence::unavailableReason() const
{
    if (!d->display)
        return kReasonNoConnection;
    if (d->kwin && d->kwin->status() == KWinActiveWindow::Status::Loading)
        return std::nullopt;
    // KWin offers the active window; it is this program's script that does not run.
    if (d->kwin && d->kwin->status() == KWinActiveWindow::Status::Failed)
        return kReasonKWinScriptFailed;
    const bool window = offersActiveWindow();
    const bool idle = offersIdle();
    if (!window && !idle)
        return kReasonNeitherWindowNorIdle;
    if (!window)
        return kReasonNoActiveWindow;
    if (!idle)
        return kReasonNoIdle;
    return std::nullopt;
}
