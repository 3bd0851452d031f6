#pragma once

#include <QtGlobal>
#include <Qt>

class QPainter;
class QRectF;
class QWidget;

namespace KeyboardFocus {

// Whether the focus came by the keyboard (Tab, back-tab, a mnemonic), the only time a control
// marks itself with a focus ring: a click or an opening window gives focus without one.
inline bool cameByKeyboard(Qt::FocusReason reason)
{
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
}

// The focus ring around `rect`: a two-pixel accent line that stays inside it, its corners
// rounded by `radius`. The painter's state is kept.
void paintRing(QPainter& painter, const QRectF& rect, qreal radius);

// Gives `widget` the ring above, drawn over its whole rectangle after the widget has painted
// itself, while the keyboard has put the focus there: for controls that draw no ring of their own
// (the standard ones and the painted buttons of cards and the popover). A click, or the focus
// leaving, takes it away. Lasts as long as the widget; a second call only changes the radius.
void addRing(QWidget* widget, qreal radius);
// Whether a widget given the ring by addRing() shows it now.
bool showsRing(const QWidget* widget);

} // namespace KeyboardFocus
