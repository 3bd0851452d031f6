#pragma once

#include "Platform/DesktopEntries.h"
#include "EntriesFixture.h"
#include "support/FixtureTree.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSocketNotifier>
#include <QString>

#include <idle-client-protocol.h>
#include <virtual-keyboard-unstable-v1-client-protocol.h>
#include <wayland-client.h>
#include <xdg-shell-client-protocol.h>

#include <cstring>
#include <memory>
#include <optional>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

// Desktop entries for the test windows' app_ids; the icon is a file, so no icon theme is needed.
struct TestDesktopEntries {
    TestDesktopEntries()
    {
        QImage icon(16, 16, QImage::Format_ARGB32);
        icon.fill(0xff2266cc);
        icon.save(tree.path(QStringLiteral("notes.png")));
        tree.write(QStringLiteral("applications/org.example.Notes.desktop"),
                   "[Desktop Entry]\nType=Application\nName=Notes\nIcon=" + tree.path(QStringLiteral("notes.png")).toUtf8()
                       + "\n");
        entries = scannedEntries({tree.path(QStringLiteral("applications"))});
    }
    FixtureTree tree;
    std::unique_ptr<DesktopEntries> entries;
};

// The compositors that scripts/with-test-services.sh starts (scripts/test-compositors.sh): an
// absolute socket path each, and for sway its IPC socket, for KWin its session bus.
struct TestCompositor {
    QString socket;
    QString swaySocket;
    QString busAddress;

    static std::optional<TestCompositor> sway()
    {
        const QString socket = qEnvironmentVariable("MORROWDIAL_TEST_SWAY_SOCKET");
        const QString ipc = qEnvironmentVariable("MORROWDIAL_TEST_SWAYSOCK");
        if (socket.isEmpty() || ipc.isEmpty())
            return std::nullopt;
        return TestCompositor{socket, ipc, {}};
    }
    static std::optional<TestCompositor> kwin()
    {
        const QString socket = qEnvironmentVariable("MORROWDIAL_TEST_KWIN_SOCKET");
        const QString bus = qEnvironmentVariable("MORROWDIAL_TEST_KWIN_BUS_ADDRESS");
        if (socket.isEmpty() || bus.isEmpty())
            return std::nullopt;
        return TestCompositor{socket, {}, bus};
    }
    static std::optional<TestCompositor> gnome()
    {
        const QString socket = qEnvironmentVariable("MORROWDIAL_TEST_GNOME_SOCKET");
        if (socket.isEmpty())
            return std::nullopt;
        return TestCompositor{socket, {}, {}};
    }

    // Runs one sway command through swaymsg; true when sway accepted it.
    bool swaymsg(const QString& command) const
    {
        QProcess process;
        process.start(QStringLiteral("swaymsg"), {QStringLiteral("-s"), swaySocket, command});
        return process.waitForFinished(5000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }
};

// A Wayland client connection of the test's own, dispatched from the event loop.
class WaylandTestConnection {
public:
    explicit WaylandTestConnection(const QString& socket)
    {
        m_display = wl_display_connect(QFile::encodeName(socket).constData());
        if (!m_display)
            return;
        m_registry = wl_display_get_registry(m_display);
        wl_registry_add_listener(m_registry, &kRegistryListener, this);
        wl_display_roundtrip(m_display);
        m_notifier = std::make_unique<QSocketNotifier>(wl_display_get_fd(m_display), QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { dispatch(); });
    }
    virtual ~WaylandTestConnection()
    {
        m_notifier.reset();
        if (m_seat)
            wl_seat_destroy(m_seat);
        if (m_compositor)
            wl_compositor_destroy(m_compositor);
        if (m_shm)
            wl_shm_destroy(m_shm);
        if (m_wmBase)
            xdg_wm_base_destroy(m_wmBase);
        if (m_keyboards)
            zwp_virtual_keyboard_manager_v1_destroy(m_keyboards);
        if (m_idle)
            org_kde_kwin_idle_destroy(m_idle);
        if (m_registry)
            wl_registry_destroy(m_registry);
        if (m_display)
            wl_display_disconnect(m_display);
    }
    WaylandTestConnection(const WaylandTestConnection&) = delete;
    WaylandTestConnection& operator=(const WaylandTestConnection&) = delete;

    bool ok() const { return m_display && wl_display_get_error(m_display) == 0; }
    void roundtrip() { wl_display_roundtrip(m_display); }

protected:
    void dispatch()
    {
        while (wl_display_prepare_read(m_display) != 0)
            wl_display_dispatch_pending(m_display);
        wl_display_flush(m_display);
        pollfd p{wl_display_get_fd(m_display), POLLIN, 0};
        if (::poll(&p, 1, 0) > 0)
            wl_display_read_events(m_display);
        else
            wl_display_cancel_read(m_display);
        wl_display_dispatch_pending(m_display);
        wl_display_flush(m_display);
    }

    static void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
    {
        auto* c = static_cast<WaylandTestConnection*>(data);
        const auto is = [interface](const wl_interface& known) { return std::strcmp(interface, known.name) == 0; };
        if (is(wl_compositor_interface))
            c->m_compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
        else if (is(wl_shm_interface))
            c->m_shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
        else if (is(xdg_wm_base_interface)) {
            c->m_wmBase = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
            xdg_wm_base_add_listener(c->m_wmBase, &kWmBaseListener, c);
        } else if (is(wl_seat_interface) && !c->m_seat)
            c->m_seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        else if (is(zwp_virtual_keyboard_manager_v1_interface))
            c->m_keyboards = static_cast<zwp_virtual_keyboard_manager_v1*>(
                wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
        else if (is(org_kde_kwin_idle_interface))
            c->m_idle = static_cast<org_kde_kwin_idle*>(wl_registry_bind(registry, name, &org_kde_kwin_idle_interface, 1));
    }
    static void globalRemove(void*, wl_registry*, uint32_t) {}
    static constexpr wl_registry_listener kRegistryListener{global, globalRemove};

    static void ping(void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); }
    static constexpr xdg_wm_base_listener kWmBaseListener{ping};

    wl_display* m_display = nullptr;
    wl_registry* m_registry = nullptr;
    wl_compositor* m_compositor = nullptr;
    wl_shm* m_shm = nullptr;
    xdg_wm_base* m_wmBase = nullptr;
    wl_seat* m_seat = nullptr;
    zwp_virtual_keyboard_manager_v1* m_keyboards = nullptr;
    org_kde_kwin_idle* m_idle = nullptr;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

// One toplevel window with an app_id (and no title), drawn once in a flat colour: what a
// compositor lists, activates and focuses like any application's window.
class WaylandTestWindow : public WaylandTestConnection {
public:
    WaylandTestWindow(const QString& socket, const QByteArray& appId)
        : WaylandTestConnection(socket)
    {
        if (!m_display || !m_compositor || !m_shm || !m_wmBase)
            return;
        m_surface = wl_compositor_create_surface(m_compositor);
        m_xdgSurface = xdg_wm_base_get_xdg_surface(m_wmBase, m_surface);
        xdg_surface_add_listener(m_xdgSurface, &kSurfaceListener, this);
        m_toplevel = xdg_surface_get_toplevel(m_xdgSurface);
        xdg_toplevel_add_listener(m_toplevel, &kToplevelListener, this);
        xdg_toplevel_set_app_id(m_toplevel, appId.constData());
        wl_surface_commit(m_surface);
        m_buffer = makeBuffer(64, 64);
        // The first configure, then the frame with the buffer: the window is mapped.
        wl_display_roundtrip(m_display);
        wl_display_roundtrip(m_display);
    }
    ~WaylandTestWindow() override
    {
        if (m_toplevel)
            xdg_toplevel_destroy(m_toplevel);
        if (m_xdgSurface)
            xdg_surface_destroy(m_xdgSurface);
        if (m_surface)
            wl_surface_destroy(m_surface);
        if (m_buffer)
            wl_buffer_destroy(m_buffer);
        if (m_display)
            wl_display_flush(m_display);
    }

    bool mapped() const { return ok() && m_configured; }

private:
    wl_buffer* makeBuffer(int width, int height)
    {
        const int stride = width * 4;
        const int size = stride * height;
        const int fd = ::memfd_create("morrowdial-test-window", MFD_CLOEXEC);
        if (fd < 0 || ::ftruncate(fd, size) != 0)
            return nullptr;
        void* pixels = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (pixels != MAP_FAILED) {
            auto* words = static_cast<uint32_t*>(pixels);
            for (int i = 0; i < width * height; ++i)
                words[i] = 0xff3366aa;
            ::munmap(pixels, static_cast<size_t>(size));
        }
        wl_shm_pool* pool = wl_shm_create_pool(m_shm, fd, size);
        wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
        wl_shm_pool_destroy(pool);
        ::close(fd);
        return buffer;
    }

    static void surfaceConfigure(void* data, xdg_surface* surface, uint32_t serial)
    {
        auto* w = static_cast<WaylandTestWindow*>(data);
        xdg_surface_ack_configure(surface, serial);
        if (w->m_buffer) {
            wl_surface_attach(w->m_surface, w->m_buffer, 0, 0);
            wl_surface_damage(w->m_surface, 0, 0, 64, 64);
        }
        wl_surface_commit(w->m_surface);
        w->m_configured = true;
    }
    static constexpr xdg_surface_listener kSurfaceListener{surfaceConfigure};

    static void toplevelConfigure(void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {}
    static void toplevelClose(void*, xdg_toplevel*) {}
    static constexpr xdg_toplevel_listener kToplevelListener{toplevelConfigure, toplevelClose};

    wl_surface* m_surface = nullptr;
    xdg_surface* m_xdgSurface = nullptr;
    xdg_toplevel* m_toplevel = nullptr;
    wl_buffer* m_buffer = nullptr;
    bool m_configured = false;
};

// Input for a compositor without input devices: a virtual keyboard (wlroots), or KWin's
// "simulate user activity" of its idle protocol.
class WaylandTestInput : public WaylandTestConnection {
public:
    using WaylandTestConnection::WaylandTestConnection;
    ~WaylandTestInput() override
    {
        if (m_keyboard)
            zwp_virtual_keyboard_v1_destroy(m_keyboard);
        if (m_timeout)
            org_kde_kwin_idle_timeout_release(m_timeout);
        if (m_display)
            wl_display_flush(m_display);
    }

    // Presses and releases one key; false when the compositor offers no virtual keyboard.
    bool typeKey()
    {
        if (!m_keyboards || !m_seat)
            return false;
        if (!m_keyboard) {
            m_keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(m_keyboards, m_seat);
            // One key, without includes: compiles without the xkb data files.
            static const char keymap[] = "xkb_keymap {\n"
                                         "  xkb_keycodes \"t\" { minimum = 8; maximum = 255; <K1> = 10; };\n"
                                         "  xkb_types \"t\" { type \"ONE_LEVEL\" { modifiers = none; level_name[Level1] = \"Any\"; }; };\n"
                                         "  xkb_compatibility \"t\" { };\n"
                                         "  xkb_symbols \"t\" { key <K1> { [ 1 ] }; };\n"
                                         "};\n";
            const int fd = ::memfd_create("morrowdial-test-keymap", MFD_CLOEXEC);
            if (fd < 0 || ::write(fd, keymap, sizeof keymap) != static_cast<ssize_t>(sizeof keymap))
                return false;
            zwp_virtual_keyboard_v1_keymap(m_keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, sizeof keymap);
            ::close(fd);
        }
        // Evdev codes are the xkb keycodes less 8.
        zwp_virtual_keyboard_v1_key(m_keyboard, ++m_time, 2, WL_KEYBOARD_KEY_STATE_PRESSED);
        zwp_virtual_keyboard_v1_key(m_keyboard, ++m_time, 2, WL_KEYBOARD_KEY_STATE_RELEASED);
        roundtrip();
        return ok();
    }

    // Tells KWin that the user was active; false when it offers no org_kde_kwin_idle.
    bool simulateActivity()
    {
        if (!m_idle || !m_seat)
            return false;
        if (!m_timeout)
            m_timeout = org_kde_kwin_idle_get_idle_timeout(m_idle, m_seat, 60'000);
        org_kde_kwin_idle_timeout_simulate_user_activity(m_timeout);
        roundtrip();
        return ok();
    }

private:
    zwp_virtual_keyboard_v1* m_keyboard = nullptr;
    org_kde_kwin_idle_timeout* m_timeout = nullptr;
    uint32_t m_time = 0;
};
