// A panel with an XEmbed tray, as a desktop's panel starts at login: its window is mapped and takes
// the tray first, and its colour is painted a moment after an icon is embedded. Until then the
// panel's area shows what lay below it: the desktop.
//
// Usage: late-xembed-panel PANEL_RGB DESKTOP_RGB DELAY_MS   (colours as hex, e.g. EDEDED)
// Runs on DISPLAY until it is ended. Prints "ready" once it owns the tray selection. The panel is
// 160 by 40 pixels at the bottom right of the first screen and suggests no icon colours.

#include "MenuBar/FakeXembedTray.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <poll.h>
#include <vector>

namespace {

constexpr int kPanelWidth = 160;
constexpr int kPanelHeight = 40;
constexpr uint32_t kRequestDock = 0;

using Clock = std::chrono::steady_clock;

std::optional<uint32_t> rgb(const char* text)
{
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 16);
    if (!end || *end != '\0' || value > 0xFFFFFF)
        return std::nullopt;
    return uint32_t(value);
}

} // namespace

int main(int argc, char** argv)
{
    const std::optional<uint32_t> panelColour = argc == 4 ? rgb(argv[1]) : std::nullopt;
    const std::optional<uint32_t> desktopColour = argc == 4 ? rgb(argv[2]) : std::nullopt;
    if (!panelColour || !desktopColour) {
        std::fprintf(stderr, "usage: late-xembed-panel PANEL_RGB DESKTOP_RGB DELAY_MS\n");
        return 2;
    }
    const auto delay = std::chrono::milliseconds(std::atoi(argv[3]));

    FakeXembedTray tray;
    if (!tray.ok()) {
        std::fprintf(stderr, "late-xembed-panel: no X server\n");
        return 1;
    }
    xcb_connection_t* c = tray.connection();
    const xcb_screen_t* screen = tray.screen();
    const xcb_window_t root = screen->root;

    // The desktop: what an unpainted panel shows.
    xcb_change_window_attributes(c, root, XCB_CW_BACK_PIXEL, &*desktopColour);
    xcb_clear_area(c, 0, root, 0, 0, 0, 0);

    // No background of its own until it paints: the server leaves the pixels below in place.
    const xcb_window_t panel = xcb_generate_id(c);
    const uint32_t values[] = {XCB_BACK_PIXMAP_NONE, 1, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, panel, root, int16_t(screen->width_in_pixels - kPanelWidth),
                      int16_t(screen->height_in_pixels - kPanelHeight), kPanelWidth, kPanelHeight, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    const char wmClass[] = "late-xembed-panel\0LateXembedPanel";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, panel, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof wmClass - 1,
                        wmClass);
    xcb_map_window(c, panel);

    const xcb_atom_t opcode = tray.atom("_NET_SYSTEM_TRAY_OPCODE");
    const xcb_atom_t xembed = tray.atom("_XEMBED");
    tray.own(std::nullopt, panel);
    std::printf("ready\n");
    std::fflush(stdout);

    std::vector<xcb_window_t> icons;
    // When the panel paints next; none is due while it is the greatest time there is.
    constexpr Clock::time_point noPaintDue = Clock::time_point::max();
    Clock::time_point paintAt = noPaintDue;
    const auto handle = [&](xcb_generic_event_t* event) {
        const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE && message->type == opcode
            && message->data.data32[1] == kRequestDock) {
            const xcb_window_t icon = message->data.data32[2];
            xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, icon), nullptr);
            const int width = geometry ? geometry->width : 22;
            const int height = geometry ? geometry->height : 22;
            std::free(geometry);
            // Icons line up from the right end, centred in the panel's height.
            const int x = kPanelWidth - 8 - int(icons.size() + 1) * (width + 2);
            // Handed back to the root window, not destroyed, when the panel ends.
            xcb_change_save_set(c, XCB_SET_MODE_INSERT, icon);
            xcb_reparent_window(c, icon, panel, int16_t(x), int16_t((kPanelHeight - height) / 2));
            // XEMBED_EMBEDDED_NOTIFY: the icon is embedded in the panel.
            xcb_client_message_event_t notify = {};
            notify.response_type = XCB_CLIENT_MESSAGE;
            notify.format = 32;
            notify.window = icon;
            notify.type = xembed;
            notify.data.data32[0] = XCB_CURRENT_TIME;
            notify.data.data32[1] = 0;
            notify.data.data32[3] = panel;
            xcb_send_event(c, 0, icon, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
            xcb_map_window(c, icon);
            icons.push_back(icon);
            if (paintAt == noPaintDue)
                paintAt = Clock::now() + delay;
        }
        std::free(event);
    };
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c))
            handle(event);
        if (xcb_connection_has_error(c))
            return 0;
        if (paintAt != noPaintDue && Clock::now() >= paintAt) {
            paintAt = noPaintDue;
            xcb_change_window_attributes(c, panel, XCB_CW_BACK_PIXEL, &*panelColour);
            xcb_clear_area(c, 0, panel, 0, 0, 0, 0);
            // The icons show the panel through their own backgrounds: they are drawn again too.
            for (const xcb_window_t icon : icons)
                xcb_clear_area(c, 1, icon, 0, 0, 0, 0);
        }
        xcb_flush(c);
        // libxcb reads whatever the server has sent into its own queue whenever it waits for a
        // reply or flushes (taking the tray, an icon's geometry, the flush above), and poll() only
        // sees the socket: a dock request read that way, as a program answering the MANAGER
        // message at once on a busy machine sends it, would wait there for good.
        if (xcb_generic_event_t* queued = xcb_poll_for_queued_event(c)) {
            handle(queued);
            continue;
        }
        int timeout = -1;
        if (paintAt != noPaintDue)
            timeout = int(std::max<long long>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(paintAt - Clock::now()).count()));
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&fd, 1, timeout);
    }
}
