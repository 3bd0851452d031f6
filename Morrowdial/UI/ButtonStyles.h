#pragma once

#include <QColor>

class QAbstractButton;
class QWidget;

// The looks of the plain buttons on the program's styled pages, in the appearance's colours and
// following it when it changes: a standard push button would keep the desktop's look (or the
// other appearance's) among the page's own controls.
namespace ButtonStyles {

// A small bordered button: the card colour, a hairline border, text in the primary colour.
void bordered(QAbstractButton* button);
// The default action of a sheet or card: filled with the label fill of `tint`, white text.
void prominent(QAbstractButton* button, const QColor& tint);
// A borderless text button in the link colour, which reads on every surface; the text starts at
// the left edge.
void link(QAbstractButton* button);
// The checkable buttons of `picker` as the segments of one control: a faint track, the checked
// segment a card with a hairline border, and the kit's focus ring on the segment the keyboard is
// on. The picker needs an object name and its buttons as its own children.
void segments(QWidget* picker);

} // namespace ButtonStyles
