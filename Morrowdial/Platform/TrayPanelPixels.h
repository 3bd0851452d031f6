#pragma once

#include <QByteArray>
#include <QColor>
#include <QRect>

#include <cstdint>
#include <optional>

struct xcb_connection_t;
struct xcb_screen_t;

// The panel's own pixels around the tray icon, for a tray that suggests no icon colours.
namespace TrayPanel {

// The pixels an icon's panel colour is read from: a ring just outside the icon, within the
// top-level window under the icon (the panel).
struct PanelRing {
    uint32_t panel = 0;
    // The panel's inside, on the root window.
    QRect panelRect;
    // The ring's bounds on the root window, the icon within them left out of the reading.
    QRect area;
    QRect icon;
};

// Whether the screen's pixels can be read: an X11 session. Under XWayland the root window holds
// only the X clients' own windows, not the panel.
bool panelPixelsReadable();
// A rectangle in Qt's logical pixels on a screen of `screenGeometry` (logical) and `ratio`, in the
// screen's device pixels: Qt keeps a screen's origin and scales what lies inside it.
QRect devicePixels(const QRect& logical, const QRect& screenGeometry, qreal ratio);
// The panel's colour around an icon at `icon` (device pixels of `display`'s default screen): the
// per-channel median of a ring `ringWidth` pixels wide just outside the icon, within the window on
// the screen that holds the icon (the panel). None without a server, when the icon is off the
// screen or over no window, or when the panel leaves no ring.
std::optional<QColor> panelColorAround(const QRect& icon, int ringWidth, const QByteArray& display = {});
// The same in two steps on a connection the caller holds (and on `screen`, one of its screens):
// where the ring lies, then its colour. Replies are waited for with xcb's own calls, which may
// queue events on the connection; errors are queued as events.
std::optional<PanelRing> panelRing(xcb_connection_t* c, const xcb_screen_t* screen, const QRect& icon, int ringWidth);
std::optional<QColor> ringColor(xcb_connection_t* c, const xcb_screen_t* screen, const PanelRing& ring);

} // namespace TrayPanel
