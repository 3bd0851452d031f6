#pragma once

#include <QColor>
#include <QString>

class QAbstractButton;
class QWidget;

// The looks of the plain buttons on the program's styled pages, in the appearance's colours and
// following it when it changes: a standard push button would keep the desktop's look (or the
// other appearance's) among the page's own controls.
namespace ButtonStyles {

// A button that cannot be used shows it in its text and its fill alike. The fill keeps 45 % of
// its strength over the surface behind it; the text moves toward that fill until it reads at
// 2.3:1 at most, faint beside the 4.5:1 of a button on offer yet still legible.
QColor disabledFill(const QColor& fill, const QColor& surface);
QColor disabledText(const QColor& text, const QColor& fill);

// A small bordered button: the card colour, a hairline border, text in the primary colour.
void bordered(QAbstractButton* button);
// The default action of a sheet or card: filled with the label fill of `tint`, white text.
// `padding` and `radius` in pixels, as a style sheet takes them.
void prominent(QAbstractButton* button, const QColor& tint, const QString& padding = QStringLiteral("4px 12px"),
               int radius = 6);
// A borderless text button in the link colour, which reads on every surface; the text starts at
// the left edge.
void link(QAbstractButton* button);
// The checkable buttons of `picker` as the segments of one control: a faint track, the checked
// segment a card with a hairline border, and the kit's focus ring on the segment the keyboard is
// on. The picker needs an object name and its buttons as its own children.
void segments(QWidget* picker);

} // namespace ButtonStyles
