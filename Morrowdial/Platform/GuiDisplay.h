#pragma once

#include <QString>

#include <optional>

// Whether the program's windowing platform can start here. Qt's application object aborts when
// its platform cannot (no X server to connect to, say); the program asks first, so that a start
// from a console can say why, or hand over to the instance that runs on a display.
namespace GuiDisplay {

// Why X11, the platform the program runs on (QT_QPA_PLATFORM or -platform "xcb", or none chosen
// and no Wayland display named), cannot start: DISPLAY is unset, or no connection can be made to
// the X server it names. Nothing when it can, and for any other platform chosen (offscreen,
// wayland…), which is left to Qt. Reads the command line for Qt's -platform and -display.
std::optional<QString> whyUnreachable(int argc, const char* const* argv);

} // namespace GuiDisplay
