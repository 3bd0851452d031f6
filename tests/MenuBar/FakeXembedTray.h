#pragma once

#include <QByteArray>
#include <QThread>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>

// A connection to `display` (DISPLAY when empty), asked for again for a while: a server just
// started may turn the first clients away. Null when none came.
inline xcb_connection_t* connectPatiently(const QByteArray& display, int* screen = nullptr)
{
    for (int attempt = 0; attempt < 20; ++attempt) {
        xcb_connection_t* c = xcb_connect(display.isEmpty() ? nullptr : display.constData(), screen);
        if (!xcb_connection_has_error(c))
            return c;
        xcb_disconnect(c);
        QThread::msleep(25);
    }
    return nullptr;
}

// An XEmbed tray manager as a panel would run it: owns _NET_SYSTEM_TRAY_S<screen> with a window
// that may carry the suggested icon colours, and tells the root window's clients it took over.
class FakeXembedTray {
public:
    using Rgb16 = std::array<uint32_t, 3>;

    // On `display` (DISPLAY when empty).
    explicit FakeXembedTray(const QByteArray& display = {})
        : m_c(connectPatiently(display, &m_screen))
    {
    }
    ~FakeXembedTray()
    {
        if (m_c)
            xcb_disconnect(m_c);
    }
    FakeXembedTray(const FakeXembedTray&) = delete;
    FakeXembedTray& operator=(const FakeXembedTray&) = delete;

    bool ok() const { return m_c != nullptr; }
    xcb_connection_t* connection() const { return m_c; }
    const xcb_screen_t* screen() const
    {
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_c));
        for (int i = 0; i < m_screen; ++i)
            xcb_screen_next(&it);
        return it.data;
    }

    // Takes the tray selection and announces it with the MANAGER message on the root window;
    // with `rgb16`, the normal colour's channels in 16 bits. The tray manager window is `window`
    // (one of this connection's, a panel's) or, by default, a window of its own.
    void own(std::optional<Rgb16> rgb16, xcb_window_t window = XCB_WINDOW_NONE)
    {
        m_window = window;
        if (m_window == XCB_WINDOW_NONE) {
            m_window = xcb_generate_id(m_c);
            xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, root(), 0, 0, 1, 1, 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        }
        if (rgb16)
            setColours(*rgb16);
        const QByteArray selectionName = QByteArray("_NET_SYSTEM_TRAY_S") + QByteArray::number(m_screen);
        const xcb_atom_t selection = atom(selectionName.constData());
        xcb_set_selection_owner(m_c, m_window, selection, XCB_CURRENT_TIME);

        xcb_client_message_event_t manager = {};
        manager.response_type = XCB_CLIENT_MESSAGE;
        manager.format = 32;
        manager.window = root();
        manager.type = atom("MANAGER");
        manager.data.data32[0] = XCB_CURRENT_TIME;
        manager.data.data32[1] = selection;
        manager.data.data32[2] = m_window;
        xcb_send_event(m_c, 0, root(), XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&manager));
        sync();
    }

    // Replaces the suggested colours (normal, error, warning, success) with one normal colour.
    void setColours(Rgb16 rgb16)
    {
        uint32_t colours[12] = {};
        std::copy(rgb16.begin(), rgb16.end(), colours);
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_window, atom("_NET_SYSTEM_TRAY_COLORS"), XCB_ATOM_CARDINAL, 32,
                            12, colours);
        sync();
    }

    xcb_atom_t atom(const char* name)
    {
        auto* reply = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return a;
    }

    // Returns once the server has handled every request sent so far.
    void sync() { std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }

private:
    xcb_window_t root() const { return screen()->root; }

    int m_screen = 0;
    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_window = 0;
};
