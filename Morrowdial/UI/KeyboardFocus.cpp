#include "UI/KeyboardFocus.h"

#include "UI/OnePalette.h"

#include <QPainter>
#include <QPen>
#include <QRectF>

namespace KeyboardFocus {

void paintRing(QPainter& painter, const QRectF& rect, qreal radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(OnePalette::blue(), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius, radius);
    painter.restore();
}

} // namespace KeyboardFocus
