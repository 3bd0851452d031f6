#pragma once

#include "FakeXembedTray.h"

#include <QByteArray>
#include <QRect>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>

// A panel of the test's own: a window that paints itself anew in one colour or another, whole as a
// translucent tray does when the desktop below it changes, or in part as a clock or a load graph
// on it does.
class RepaintingPanel {
public:
    RepaintingPanel(const QByteArray& display, const QRect& place)
        : m_c(connectPatiently(display))
    {
        if (!m_c)
            return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        m_window = xcb_generate_id(m_c);
        const uint32_t values[] = {0x808080, 1};
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, screen->root, int16_t(place.x()), int16_t(place.y()),
                          uint16_t(place.width()), uint16_t(place.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(m_c, m_window);
        m_gc = xcb_generate_id(m_c);
        xcb_create_gc(m_c, m_gc, m_window, 0, nullptr);
        sync();
    }
    ~RepaintingPanel()
    {
        if (m_c)
            xcb_disconnect(m_c);
    }
    RepaintingPanel(const RepaintingPanel&) = delete;
    RepaintingPanel& operator=(const RepaintingPanel&) = delete;

    bool ok() const { return m_c != nullptr; }

    // Paints the whole panel in `rgb`; on return the server has painted it, and so has sent its
    // watchers their notice.
    void paint(uint32_t rgb)
    {
        xcb_change_window_attributes(m_c, m_window, XCB_CW_BACK_PIXEL, &rgb);
        xcb_clear_area(m_c, 0, m_window, 0, 0, 0, 0);
        sync();
    }

    // Fills `area` (within the panel) with `rgb`; with `wait`, returns once the server has done so.
    void fill(const QRect& area, uint32_t rgb, bool wait = true)
    {
        xcb_change_gc(m_c, m_gc, XCB_GC_FOREGROUND, &rgb);
        const xcb_rectangle_t rect{int16_t(area.x()), int16_t(area.y()), uint16_t(area.width()), uint16_t(area.height())};
        xcb_poly_fill_rectangle(m_c, m_window, m_gc, 1, &rect);
        if (wait)
            sync();
    }

private:
    void sync() { std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }

    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_window = 0;
    xcb_gcontext_t m_gc = 0;
};
