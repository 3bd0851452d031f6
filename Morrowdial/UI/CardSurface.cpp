#include "UI/CardSurface.h"

#include "UI/Appearance.h"
#include "UI/OnePalette.h"

#include <QCache>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// A blurred rounded rectangle is expensive; cards of one size share one nine-patch image.
QImage shadowImage(const QSizeF& size, const CardSurfaceStyle& style, qreal ratio)
{
    static QCache<QString, QImage> cache(64);
    const QString key = QStringLiteral("%1x%2|%3|%4|%5|%6")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(style.radius)
                            .arg(style.shadowBlur)
                            .arg(style.shadow.name(QColor::HexArgb))
                            .arg(ratio);
    if (QImage* cached = cache.object(key))
        return *cached;

    const qreal blur = std::max<qreal>(0, style.shadowBlur);
    const QSize pixels(int(std::ceil((size.width() + 2 * blur) * ratio)), int(std::ceil((size.height() + 2 * blur) * ratio)));
    QImage image(pixels.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // Concentric rounded rectangles of falling opacity approximate a gaussian falloff.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(ratio, ratio);
        const int steps = std::max(1, int(blur));
        QColor c = style.shadow;
        const qreal alphaStep = style.shadow.alphaF() / steps;
        for (int i = steps; i >= 1; --i) {
            const qreal grow = blur * i / steps;
            c.setAlphaF(std::min<qreal>(1.0, alphaStep * (steps - i + 1) / 2.0));
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            p.drawRoundedRect(QRectF(blur - grow, blur - grow, size.width() + 2 * grow, size.height() + 2 * grow),
                              style.radius + grow, style.radius + grow);
        }
    }
    image.setDevicePixelRatio(ratio);
    cache.insert(key, new QImage(image));
    return image;
}

} // namespace

namespace CardSurface {

qreal shadowMargin(const CardSurfaceStyle& style)
{
    return std::max<qreal>(0, style.shadowBlur) + std::abs(style.shadowOffsetY);
}

void paint(QPainter& painter, const QRectF& rect, const CardSurfaceStyle& style)
{
    if (!(rect.width() > 0 && rect.height() > 0))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (style.shadow.alpha() > 0 && style.shadowBlur > 0) {
        const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        const QImage shadow = shadowImage(rect.size(), style, ratio);
        painter.drawImage(QPointF(rect.x() - style.shadowBlur, rect.y() - style.shadowBlur + style.shadowOffsetY), shadow);
    }
    QPainterPath path;
    path.addRoundedRect(rect, style.radius, style.radius);
    painter.fillPath(path, style.fill);
    if (style.borderWidth > 0 && style.border.alpha() > 0) {
        QPen pen(style.border, style.borderWidth);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const qreal inset = style.borderWidth / 2;
        painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), style.radius, style.radius);
    }
    painter.restore();
}

CardSurfaceStyle groupStyle(Appearance appearance)
{
    CardSurfaceStyle style;
    style.radius = 14;
    style.fill = OnePalette::card().resolve(appearance);
    style.border = appearance == Appearance::Dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
    style.border.setAlphaF(0.055f);
    style.borderWidth = 0.5;
    style.shadow = QColor(0, 0, 0, qRound(255 * 0.025));
    style.shadowBlur = 8;
    style.shadowOffsetY = 3;
    return style;
}

void fillRounded(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, color);
}

} // namespace CardSurface
