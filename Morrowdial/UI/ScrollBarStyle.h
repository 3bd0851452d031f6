#pragma once

#include <QProxyStyle>

// Scroll bars drawn as the kit draws its controls: no arrow buttons and no groove, only a thin
// rounded thumb in the palette's secondary colour, darker under the pointer or while dragged.
// Sizes are logical pixels, so the thumb stays as thin and as round at any scale. Everything
// else is the base style's.
class ScrollBarStyle : public QProxyStyle {
    Q_OBJECT
public:
    // The width of a vertical bar (the height of a horizontal one), and of its thumb inside it.
    static constexpr int extent = 10;
    static constexpr int thumbThickness = 6;
    // Opacity of the secondary colour on the thumb at rest; 3:1 against every surface of the
    // palette in both appearances. Under the pointer and while dragged it is the colour itself.
    static constexpr qreal restingOpacity = 0.8;

    // Takes ownership of `base`, as QProxyStyle does.
    explicit ScrollBarStyle(QStyle* base);

    // The thumb's rectangle inside a scroll bar's slider rectangle.
    static QRectF thumbRect(const QRect& slider, Qt::Orientation orientation);

    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr, const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
};
