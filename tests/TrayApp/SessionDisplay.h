#pragma once

// The tests' own connection to a session's X server: the states a tray test waits for, read
// straight from the server, and a desktop background a translucent tray shows through.

#include <QByteArray>
#include <QString>
#include <QThread>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

class SessionDisplay {
public:
    // On `display` (":N"); a server just started may turn the first clients away.
    explicit SessionDisplay(const QString& display)
    {
        for (int attempt = 0; attempt < 20 && !m_c; ++attempt) {
            m_c = xcb_connect(display.toLocal8Bit().constData(), &m_screenNumber);
            if (xcb_connection_has_error(m_c)) {
                xcb_disconnect(m_c);
                m_c = nullptr;
                QThread::msleep(25);
            }
        }
        if (!m_c)
            return;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_c));
        for (int i = 0; i < m_screenNumber && it.rem; ++i)
            xcb_screen_next(&it);
        m_screen = it.data;
    }
    ~SessionDisplay()
    {
        if (m_c)
            xcb_disconnect(m_c);
    }
    SessionDisplay(const SessionDisplay&) = delete;
    SessionDisplay& operator=(const SessionDisplay&) = delete;

    bool ok() const { return m_c && m_screen; }

    // Whether a tray manager owns the screen's system-tray selection.
    bool trayOwned()
    {
        const QByteArray name = QByteArray("_NET_SYSTEM_TRAY_S") + QByteArray::number(m_screenNumber);
        auto* owner = xcb_get_selection_owner_reply(m_c, xcb_get_selection_owner(m_c, atom(name.constData())), nullptr);
        const bool owned = owner && owner->owner != XCB_WINDOW_NONE;
        std::free(owner);
        return owned;
    }

    // The XEmbed window of process `pid` that a tray took in: small, reparented away from the root
    // window and shown there. None while there is no such window.
    std::optional<xcb_window_t> embeddedIcon(qint64 pid)
    {
        std::optional<xcb_window_t> icon;
        const xcb_atom_t xembedInfo = atom("_XEMBED_INFO");
        const xcb_atom_t wmPid = atom("_NET_WM_PID");
        for (const xcb_window_t window : descendants(m_screen->root)) {
            if (!has(window, xembedInfo) || cardinal(window, wmPid) != std::optional<uint32_t>(uint32_t(pid)))
                continue;
            auto* tree = xcb_query_tree_reply(m_c, xcb_query_tree(m_c, window), nullptr);
            const bool reparented = tree && tree->parent != m_screen->root;
            std::free(tree);
            auto* attributes = xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, window), nullptr);
            const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
            // A window manager reparents the program's windows into frames too.
            auto* geometry = xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, window), nullptr);
            const bool small = geometry && geometry->width <= 64 && geometry->height <= 64;
            std::free(geometry);
            if (reparented && viewable && small) {
                icon = window;
                break;
            }
        }
        // The errors of windows that went while they were read.
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_c))
            std::free(event);
        return icon;
    }

    // Lays a desktop background of one colour (a 24-bit true-colour pixel) under every window, and
    // publishes it as the root pixmap that pseudo-transparent panels (trayer) blend with their
    // tint; on return the server has changed it and told those panels.
    void showDesktop(uint32_t rgb)
    {
        const xcb_window_t root = m_screen->root;
        const xcb_pixmap_t pixmap = xcb_generate_id(m_c);
        xcb_create_pixmap(m_c, m_screen->root_depth, pixmap, root, m_screen->width_in_pixels, m_screen->height_in_pixels);
        const xcb_gcontext_t gc = xcb_generate_id(m_c);
        xcb_create_gc(m_c, gc, pixmap, XCB_GC_FOREGROUND, &rgb);
        const xcb_rectangle_t all{0, 0, m_screen->width_in_pixels, m_screen->height_in_pixels};
        xcb_poly_fill_rectangle(m_c, pixmap, gc, 1, &all);
        xcb_free_gc(m_c, gc);
        xcb_change_window_attributes(m_c, root, XCB_CW_BACK_PIXMAP, &pixmap);
        xcb_clear_area(m_c, 0, root, 0, 0, 0, 0);
        for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"})
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, root, atom(name), XCB_ATOM_PIXMAP, 32, 1, &pixmap);
        // The last one is no longer shown or published; the new one lives as long as this
        // connection.
        if (m_desktop != XCB_PIXMAP_NONE)
            xcb_free_pixmap(m_c, m_desktop);
        m_desktop = pixmap;
        std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
    }

private:
    xcb_atom_t atom(const char* name)
    {
        auto* reply = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return a;
    }

    std::vector<xcb_window_t> descendants(xcb_window_t top)
    {
        std::vector<xcb_window_t> found;
        std::vector<xcb_window_t> pending{top};
        while (!pending.empty()) {
            const xcb_window_t window = pending.back();
            pending.pop_back();
            auto* tree = xcb_query_tree_reply(m_c, xcb_query_tree(m_c, window), nullptr);
            if (!tree)
                continue; // gone meanwhile
            const xcb_window_t* children = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
                found.push_back(children[i]);
                pending.push_back(children[i]);
            }
            std::free(tree);
        }
        return found;
    }

    bool has(xcb_window_t window, xcb_atom_t property)
    {
        auto* reply = xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, window, property, XCB_ATOM_ANY, 0, 0), nullptr);
        const bool present = reply && reply->type != XCB_ATOM_NONE;
        std::free(reply);
        return present;
    }

    std::optional<uint32_t> cardinal(xcb_window_t window, xcb_atom_t property)
    {
        auto* reply = xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, window, property, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        std::optional<uint32_t> value;
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
            std::memcpy(&value.emplace(), xcb_get_property_value(reply), 4);
        std::free(reply);
        return value;
    }

    xcb_connection_t* m_c = nullptr;
    int m_screenNumber = 0;
    const xcb_screen_t* m_screen = nullptr;
    xcb_pixmap_t m_desktop = XCB_PIXMAP_NONE;
};
