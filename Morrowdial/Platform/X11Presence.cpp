#include "Platform/X11Presence.h"

#include "Platform/DesktopEntries.h"
#include "Platform/WindowApplication.h"
#include "Platform/XcbEventQueue.h"
#include "Platform/XcbReply.h"

#include <QGuiApplication>
#include <QPointer>
#include <QImage>
#include <QPixmap>
#include <QTimer>

#include <xcb/dpms.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

X11Presence::X11Presence(const QByteArray& display, DesktopEntries* entries, QObject* parent)
    : QObject(parent)
    , m_entries(entries ? entries : &DesktopEntries::shared())
{
    int screenNumber = 0;
    m_connection = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screenNumber);
    if (xcb_connection_has_error(m_connection)) {
        xcb_disconnect(m_connection);
        m_connection = nullptr;
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        disconnectServer();
        return;
    }
    m_root = it.data->root;
    m_events = new XcbEventQueue(m_connection, this);
    connect(m_events, &XcbEventQueue::eventsWaiting, this, &X11Presence::drainEvents);

    const XcbReply<xcb_query_extension_reply_t> ss
        = m_events->reply(xcb_query_extension_reply, xcb_query_extension(m_connection, 16, "MIT-SCREEN-SAVER"));
    m_hasScreenSaver = ss && ss->present;
    const XcbReply<xcb_query_extension_reply_t> dpms
        = m_events->reply(xcb_query_extension_reply, xcb_query_extension(m_connection, 4, "DPMS"));
    m_hasDpms = dpms && dpms->present;

    m_activeAtom = atom("_NET_ACTIVE_WINDOW");
    m_clientListAtom = atom("_NET_CLIENT_LIST");
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(m_connection);
    m_lastActive = activeWindow();
    const QList<uint32_t> clients = clientList();
    m_clients = QSet<uint32_t>(clients.begin(), clients.end());

    // An application met while the desktop entries were read is announced again under its entry.
    connect(m_entries, &DesktopEntries::scanned, this, [this] {
        if (!m_lastActive || m_cachedWindow == m_lastActive)
            return;
        const std::optional<RunningApplication> application = cachedApplicationOfWindow(*m_lastActive);
        if (application && !application->identityPending)
            Q_EMIT activeWindowChanged(*application);
    });

    if (m_hasDpms) {
        m_displayAsleep = displayAsleep();
        // DPMS sends no events; its state is cheap to ask.
        m_dpmsTimer = new QTimer(this);
        m_dpmsTimer->setInterval(2000);
        connect(m_dpmsTimer, &QTimer::timeout, this, [this] {
            const bool was = m_displayAsleep;
            const bool now = displayAsleep();
            if (now != was)
                Q_EMIT displaySleepChanged(now);
        });
        m_dpmsTimer->start();
    }
}

X11Presence::~X11Presence()
{
    disconnectServer();
}

void X11Presence::disconnectServer()
{
    delete m_events;
    m_events = nullptr;
    delete m_dpmsTimer;
    m_dpmsTimer = nullptr;
    if (m_connection)
        xcb_disconnect(m_connection);
    m_connection = nullptr;
}

bool X11Presence::isConnected() const
{
    return m_connection && !xcb_connection_has_error(m_connection);
}

std::uint32_t X11Presence::atom(const char* name)
{
    const QByteArray key(name);
    if (const auto it = m_atoms.constFind(key); it != m_atoms.constEnd())
        return *it;
    if (!isConnected())
        return XCB_ATOM_NONE;
    const XcbReply<xcb_intern_atom_reply_t> reply
        = m_events->reply(xcb_intern_atom_reply, xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(key.size()), name));
    const uint32_t value = reply ? reply->atom : uint32_t(XCB_ATOM_NONE);
    if (value != XCB_ATOM_NONE)
        m_atoms.insert(key, value);
    return value;
}

QByteArray X11Presence::property(std::uint32_t window, std::uint32_t prop, std::uint32_t type, std::uint32_t maxLongs)
{
    if (!isConnected() || prop == XCB_ATOM_NONE)
        return {};
    const XcbReply<xcb_get_property_reply_t> reply
        = m_events->reply(xcb_get_property_reply, xcb_get_property(m_connection, 0, window, prop, type, 0, maxLongs));
    if (!reply || reply->type == XCB_ATOM_NONE)
        return {};
    const int length = xcb_get_property_value_length(reply.get());
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())), length);
}

std::optional<std::uint32_t> X11Presence::activeWindow()
{
    const QByteArray value = property(m_root, m_activeAtom, XCB_ATOM_WINDOW, 1);
    if (value.size() < 4)
        return std::nullopt;
    uint32_t window = 0;
    std::memcpy(&window, value.constData(), 4);
    if (window == XCB_WINDOW_NONE)
        return std::nullopt;
    return window;
}

void X11Presence::drainEvents()
{
    if (!m_connection)
        return;
    bool activeChanged = false;
    bool clientsChanged = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
            if (notify->window == m_root && notify->atom == m_activeAtom)
                activeChanged = true;
            else if (notify->window == m_root && notify->atom == m_clientListAtom)
                clientsChanged = true;
        }
        std::free(event);
    }
    if (xcb_connection_has_error(m_connection)) {
        // The server went away (logout): answer "unknown" from now on.
        disconnectServer();
        return;
    }
    if (clientsChanged) {
        const QList<uint32_t> list = clientList();
        QSet<uint32_t> clients(list.begin(), list.end());
        const bool joined = !clients.subtract(m_clients).isEmpty();
        m_clients = QSet<uint32_t>(list.begin(), list.end());
        if (joined)
            Q_EMIT runningApplicationsChanged();
    }
    if (!activeChanged)
        return;
    const std::optional<uint32_t> active = activeWindow();
    if (active == m_lastActive)
        return;
    m_lastActive = active;
    if (!active)
        return;
    if (auto application = cachedApplicationOfWindow(*active))
        Q_EMIT activeWindowChanged(*application);
}

std::optional<RunningApplication> X11Presence::cachedApplicationOfWindow(std::uint32_t window)
{
    if (m_cachedWindow == window && m_cachedApplication)
        return m_cachedApplication;
    std::optional<RunningApplication> application = applicationOfWindow(window);
    // A window without a class may still be getting its properties, and one met while the
    // desktop entries are read may still get an entry's identity; ask again next time.
    if (application && application->identifier && !application->identityPending) {
        m_cachedWindow = window;
        m_cachedApplication = application;
    } else {
        m_cachedWindow.reset();
        m_cachedApplication.reset();
    }
    return application;
}

double X11Presence::idleSeconds()
{
    if (!isConnected() || !m_hasScreenSaver)
        return std::numeric_limits<double>::quiet_NaN();
    const XcbReply<xcb_screensaver_query_info_reply_t> info
        = m_events->reply(xcb_screensaver_query_info_reply, xcb_screensaver_query_info(m_connection, m_root));
    if (!info)
        return std::numeric_limits<double>::quiet_NaN();
    return static_cast<double>(info->ms_since_user_input) / 1000.0;
}

bool X11Presence::displayAsleep()
{
    if (!isConnected() || !m_hasDpms)
        return false;
    const XcbReply<xcb_dpms_info_reply_t> info = m_events->reply(xcb_dpms_info_reply, xcb_dpms_info(m_connection));
    m_displayAsleep = info && info->state && info->power_level != XCB_DPMS_DPMS_MODE_ON;
    return m_displayAsleep;
}

std::optional<RunningApplication> X11Presence::frontmostApplication()
{
    if (!isConnected())
        return std::nullopt;
    const std::optional<uint32_t> active = activeWindow();
    if (!active)
        return std::nullopt;
    return cachedApplicationOfWindow(*active);
}

std::optional<RunningApplication> X11Presence::runningApplication(const QString& identifier)
{
    if (!isConnected() || identifier.isEmpty())
        return std::nullopt;
    for (const uint32_t window : clientList()) {
        std::optional<RunningApplication> application = applicationOfWindow(window);
        if (application && application->identifier == identifier)
            return application;
    }
    return std::nullopt;
}

QList<std::uint32_t> X11Presence::clientList()
{
    const QByteArray value = property(m_root, m_clientListAtom, XCB_ATOM_WINDOW, 4096);
    QList<uint32_t> windows(value.size() / 4);
    if (!windows.isEmpty())
        std::memcpy(windows.data(), value.constData(), size_t(windows.size()) * 4);
    return windows;
}

std::optional<RunningApplication> X11Presence::applicationOfWindow(std::uint32_t window)
{
    if (!isConnected())
        return std::nullopt;
    // The window may be gone already; every read below then comes back empty.
    const QByteArray wmClass = property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 64);
    const QList<QByteArray> parts = wmClass.split('\0');
    const QString instance = parts.size() > 0 ? QString::fromUtf8(parts.at(0)) : QString();
    const QString windowClass = parts.size() > 1 ? QString::fromUtf8(parts.at(1)) : QString();

    WindowFacts facts{QString(), instance, windowClass, 0};
    const QByteArray pidValue = property(window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 1);
    if (pidValue.size() >= 4) {
        uint32_t pid = 0;
        std::memcpy(&pid, pidValue.constData(), 4);
        facts.pid = pid;
    }
    return ::applicationOfWindow(*m_entries, facts, [self = QPointer<X11Presence>(this), window]() -> QIcon {
        return self ? self->windowIcon(window) : QIcon();
    });
}

QIcon X11Presence::windowIcon(std::uint32_t window)
{
    // _NET_WM_ICON: repeated (width, height, width×height ARGB cardinals); the largest up to
    // 256 pixels a side is kept.
    const QByteArray data = property(window, atom("_NET_WM_ICON"), XCB_ATOM_CARDINAL, 256 * 256 * 4);
    const auto* words = reinterpret_cast<const uint32_t*>(data.constData());
    const qsizetype count = data.size() / 4;
    QImage best;
    qsizetype i = 0;
    while (i + 2 <= count) {
        const uint32_t w = words[i];
        const uint32_t h = words[i + 1];
        if (w == 0 || h == 0 || w > 1024 || h > 1024 || static_cast<qsizetype>(w) * h > count - i - 2)
            break;
        if (w <= 256 && h <= 256 && static_cast<int>(w) > best.width()) {
            QImage image(static_cast<int>(w), static_cast<int>(h), QImage::Format_ARGB32);
            for (uint32_t y = 0; y < h; ++y)
                std::memcpy(image.scanLine(static_cast<int>(y)), words + i + 2 + y * w, w * 4);
            best = image;
        }
        i += 2 + static_cast<qsizetype>(w) * h;
    }
    if (best.isNull() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return {};
    return QIcon(QPixmap::fromImage(best));
}
