#pragma once

#include <QFont>

// Makes every standard control follow the program's appearance, not only the program's own
// widgets: combo boxes, push buttons, scroll bars, menus, calendars, message boxes and the folder
// dialog. The Fusion style draws them from the application palette alone (a desktop style may
// bring colours of its own), and the palette is that of the current appearance, replaced whenever
// the appearance changes. The application font is the kit's face for the chosen language, so
// that standard controls read like the program's own texts; every window carries the program's
// icon; and a message box is never narrower than its texts need.
namespace ApplicationStyle {

// The face and size of the standard controls' texts in the chosen language.
QFont controlFont();

// Harmless when repeated; a repeat follows the standard settings opened since (tests open fresh
// ones). Needs the QApplication.
void install();

// The narrowest a message box's texts may be laid out, in logical pixels.
inline constexpr int messageTextMinimumWidth = 320;

} // namespace ApplicationStyle
