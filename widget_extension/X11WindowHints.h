#pragma once

class QWidget;

namespace widget {

// Keeps a desktop widget window out of the taskbar and the pager, on every workspace and below
// other windows, through the EWMH hints of the X11 window manager. Does nothing off X11.
// Call before the window is shown (the hints are then read at map time) and again after (for
// managers that only follow requests on mapped windows).
void applyDesktopWidgetHints(QWidget* window, bool mapped);

} // namespace widget
