#pragma once

// Makes every standard control follow the program's appearance, not only the program's own
// widgets: combo boxes, push buttons, scroll bars, menus, calendars, message boxes and the folder
// dialog. The Fusion style draws them from the application palette alone (a desktop style may
// bring colours of its own), and the palette is that of the current appearance, replaced whenever
// the appearance changes.
namespace ApplicationStyle {

// Harmless when repeated. Needs the QApplication.
void install();

} // namespace ApplicationStyle
