#pragma once

#include "Platform/PresenceProbe.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <cstdint>
#include <optional>

class QTimer;
class DesktopEntries;
class XcbEventQueue;
struct xcb_connection_t;

// The X11 edge of presence, over the program's own xcb connection (an X error or a lost server
// never ends the process, unlike Xlib's default handlers). Window titles are never read: they
// name the user's documents.
class X11Presence final : public QObject {
    Q_OBJECT
public:
    // Connects to `display` (DISPLAY when empty). Without a server every answer is "unknown".
    explicit X11Presence(const QByteArray& display = {}, DesktopEntries* entries = nullptr, QObject* parent = nullptr);
    ~X11Presence() override;

    bool isConnected() const;
    // MIT-SCREEN-SAVER's time since the last input; NaN without the extension or the server.
    double idleSeconds();
    // The application of the root window's _NET_ACTIVE_WINDOW.
    std::optional<RunningApplication> frontmostApplication();
    // The first window of the root window's _NET_CLIENT_LIST whose application has this
    // identifier.
    std::optional<RunningApplication> runningApplication(const QString& identifier);
    // DPMS says the monitor is in standby, suspend or off. A server without DPMS is awake.
    bool displayAsleep();

    // The facts of one window, for tests and the frontmost query.
    std::optional<RunningApplication> applicationOfWindow(std::uint32_t window);

Q_SIGNALS:
    void activeWindowChanged(const RunningApplication& application);
    void displaySleepChanged(bool asleep);
    // A window joined the root window's _NET_CLIENT_LIST.
    void runningApplicationsChanged();

private:
    void drainEvents();
    std::optional<std::uint32_t> activeWindow();
    QList<std::uint32_t> clientList();
    std::optional<RunningApplication> cachedApplicationOfWindow(std::uint32_t window);
    QByteArray property(std::uint32_t window, std::uint32_t atom, std::uint32_t type, std::uint32_t maxLongs);
    std::uint32_t atom(const char* name);
    QIcon windowIcon(std::uint32_t window);
    void disconnectServer();

    xcb_connection_t* m_connection = nullptr;
    std::uint32_t m_root = 0;
    bool m_hasScreenSaver = false;
    bool m_hasDpms = false;
    std::uint32_t m_activeAtom = 0;
    std::uint32_t m_clientListAtom = 0;
    // The managed windows as last read, to tell a new one from a change that only removes.
    QSet<std::uint32_t> m_clients;
    std::optional<std::uint32_t> m_lastActive;
    // The application of the active window, asked once per window rather than once a second.
    std::optional<std::uint32_t> m_cachedWindow;
    std::optional<RunningApplication> m_cachedApplication;
    bool m_displayAsleep = false;
    XcbEventQueue* m_events = nullptr;
    QTimer* m_dpmsTimer = nullptr;
    DesktopEntries* m_entries = nullptr;
    QHash<QByteArray, std::uint32_t> m_atoms;
};
