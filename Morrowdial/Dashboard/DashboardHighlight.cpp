#include "Dashboard/DashboardHighlight.h"

#include "UI/OnePalette.h"

#include <QPainter>
#include <QPainterPath>
#include <QRectF>

#include <algorithm>
#include <cmath>

qreal DashboardHighlight::phaseAt(qint64 elapsedMilliseconds)
{
    constexpr qreal period = 900.0;
    const qreal t = std::fmod(std::max<qreal>(0, qreal(elapsedMilliseconds)) / period, 2.0);
    const qreal linear = t < 1.0 ? t : 2.0 - t;
    return (1.0 - std::cos(M_PI * linear)) / 2.0;
}

void DashboardHighlight::paint(QPainter& painter, const QRectF& rect, qreal radius, qreal scale) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = rect.center();
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);

    // A soft glow of a few widening strokes stands in for the shadow of radius 7.
    QColor glow = OnePalette::coral();
    for (int i = 3; i >= 1; --i) {
        glow.setAlphaF(float(shadowOpacity() / 3.0));
        painter.setPen(QPen(glow, 2.0 + i * 3.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(rect, radius, radius);
    }
    QColor ring = OnePalette::coral();
    ring.setAlphaF(float(strokeOpacity()));
    painter.setPen(QPen(ring, 2.0));
    painter.drawRoundedRect(rect, radius, radius);
    painter.restore();
}
