#pragma once

#include <QtGlobal>
#include <Qt>

class QPainter;
class QRectF;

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

} // namespace KeyboardFocus
