#pragma once

#include <QColor>
#include <QRectF>

class QPainter;
enum class Appearance;

// A rounded card: fill, hairline border and a soft painted shadow.
struct CardSurfaceStyle {
    qreal radius = 18;
    QColor fill = Qt::white;
    QColor border = QColor(0, 0, 0, 14);
    qreal borderWidth = 0.5;
    QColor shadow = QColor(0, 0, 0, 18);
    qreal shadowBlur = 12;
    qreal shadowOffsetY = 4;
};

namespace CardSurface {

// The margin a widget keeps around the card so the shadow is not clipped.
qreal shadowMargin(const CardSurfaceStyle& style);

// Paints the shadow, fill and border of a card occupying `rect`.
void paint(QPainter& painter, const QRectF& rect, const CardSurfaceStyle& style);

// The titled cards of the settings window, and the icon panel that stands among them: radius 14,
// a hairline of the primary colour and a faint shadow. Such a card keeps `groupShadowMargin` on
// every side of its surface for the shadow, half the gap between cards; the shadow's faint outer
// edge is cut there.
inline constexpr int groupShadowMargin = 8;
CardSurfaceStyle groupStyle(Appearance appearance);

// A plain rounded fill: no border, no shadow.
void fillRounded(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color);

} // namespace CardSurface
