#pragma once

#include "UI/Appearance.h"

class QStyle;
class QWidget;

// What the program changes in the style the standard controls are drawn with (buttons, combo
// boxes, check boxes, fields, the calendar, message boxes and the folder dialog), so that they
// look like the kit's own controls in the three windows:
// - one focus mark: the style draws none of its own (Fusion's blue outline stays after a click,
//   and its dotted frames); every control Tab reaches carries the kit's ring instead, shown for
//   the keyboard only;
// - a check box's box outlined at 3:1 against the surface it stands on, in both appearances.
namespace KitControlStyle {

// A style that draws as `base` does but for the above; it takes `base` over.
QStyle* over(QStyle* base);

// The outline of a control that has no fill of its own to tell it from its surface (an unchecked
// check box, a switch that is off): 3:1 at least against the canvas, the sidebar and cards.
ColorPair outline();

// Marks a control that draws the keyboard's ring itself (a row, a segmented control): the style
// gives it none of its own.
void drawsOwnRing(QWidget* widget);

} // namespace KitControlStyle
