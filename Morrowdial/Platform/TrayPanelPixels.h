#pragma once

#include <QByteArray>
#include <QColor>
#include <QRect>

#include <optional>

// The panel's own pixels around the tray icon, for a tray that suggests no icon colours.
namespace TrayPanel {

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

} // namespace TrayPanel
