#pragma once

#include "UI/Appearance.h"

#include <QFont>

class QPainter;
class QRect;
class QRectF;
class QRegion;
class QStyle;
class QWidget;

// What the program changes in the style the standard controls are drawn with (buttons, combo
// boxes and their lists, menus, check boxes, sliders, tooltips, fields, the calendar, message boxes
// and the folder dialog), so that they look like the kit's own controls in the three windows:
// - one focus mark: the style draws none of its own (Fusion's blue outline stays after a click,
//   and its dotted frames); every control Tab reaches carries the kit's ring instead, shown for
//   the keyboard only, a check box's round its box and label with room to spare;
// - a check box's box outlined, and a slider's handle and groove drawn as the kit's switch, at 3:1
//   against the surface they stand on, in both appearances;
// - combo boxes as the kit's segmented track with its chevron; their lists, menus and tooltips on
//   rounded cards inside an edge that stands off the card they open over, the row under the
//   pointer or the keyboard on the accent's soft field, as the sidebars mark theirs; tool buttons
//   that rise under the pointer on the same soft rounded field as the kit's buttons;
// - combo boxes in the kit's control type, their text as far in as a kit button's label;
// - a splitter's handle as the plain room between its panes, without the dots of a grip;
// - Return and Enter press a focused button as Space does, once a press.
namespace KitControlStyle {

// A style that draws as `base` does but for the above; it takes `base` over.
QStyle* over(QStyle* base);

// The outline of a control that has no fill of its own to tell it from its surface (an unchecked
// check box, a switch that is off): 3:1 at least against the canvas, the sidebar and cards.
ColorPair outline();

// The accent's soft field, on which the sidebars mark their chosen row and the lists and menus
// the row under the pointer or the keyboard.
QColor softField(Appearance appearance);

// Marks a control that draws the keyboard's ring itself (a row, a segmented control): the style
// gives it none of its own.
void drawsOwnRing(QWidget* widget);

// The type of the kit's small controls: segmented labels and combo boxes.
QFont controlFont();

// The surface of a window that opens over another (a list, a menu, a tooltip, the date picker):
// the card colour in a rounded rectangle inside the edge of outline(), which stands off the card
// it opens over at 3:1 as the hairline of a card (1.4:1) did not.
void paintPopup(QPainter& painter, const QRectF& rect, Appearance appearance);
// What such a window keeps of its rectangle: the corners are cut round, since a window is opaque
// where no compositor blends it.
QRegion popupMask(const QRect& rect);

} // namespace KitControlStyle
