#include "UI/ScrollBarStyle.h"

#include <QPainter>
#include <QStyleOptionSlider>

#include <algorithm>

namespace {

// The thumb never gets shorter than this, however long the content.
constexpr int kMinimumThumbLength = 24;
// Room left at the thumb's two ends, so that it stops short of the bar's ends.
constexpr qreal kEndInset = 2;

} // namespace

ScrollBarStyle::ScrollBarStyle(QStyle* base) : QProxyStyle(base) {}

QRectF ScrollBarStyle::thumbRect(const QRect& slider, Qt::Orientation orientation)
{
    const QRectF r(slider);
    if (orientation == Qt::Horizontal) {
        const qreal top = r.top() + (r.height() - thumbThickness) / 2.0;
        return QRectF(r.left() + kEndInset, top, std::max<qreal>(0, r.width() - 2 * kEndInset), thumbThickness);
    }
    const qreal left = r.left() + (r.width() - thumbThickness) / 2.0;
    return QRectF(left, r.top() + kEndInset, thumbThickness, std::max<qreal>(0, r.height() - 2 * kEndInset));
}

int ScrollBarStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    switch (metric) {
    case PM_ScrollBarExtent:
        return extent;
    case PM_ScrollBarSliderMin:
        return kMinimumThumbLength;
    case PM_ScrollView_ScrollBarSpacing:
    case PM_ScrollView_ScrollBarOverlap:
        return 0;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

QRect ScrollBarStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                                     const QWidget* widget) const
{
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar)
        return QProxyStyle::subControlRect(control, option, sub, widget);

    // The whole bar is the groove: no arrow buttons take room at its ends.
    const QRect r = bar->rect;
    const bool horizontal = bar->orientation == Qt::Horizontal;
    const int length = horizontal ? r.width() : r.height();
    const qint64 range = qint64(bar->maximum) - bar->minimum;
    int thumb = length;
    if (range > 0) {
        const qint64 page = std::max(bar->pageStep, 1);
        thumb = int(std::clamp<qint64>(qint64(length) * page / (range + page), std::min(kMinimumThumbLength, length), length));
    }
    const int start = sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition, length - thumb, bar->upsideDown);
    const auto along = [&](int from, int size) {
        return horizontal ? QRect(r.left() + from, r.top(), size, r.height()) : QRect(r.left(), r.top() + from, r.width(), size);
    };
    QRect result;
    switch (sub) {
    case SC_ScrollBarGroove:
        result = r;
        break;
    case SC_ScrollBarSlider:
        result = along(start, thumb);
        break;
    case SC_ScrollBarSubPage:
        result = along(0, start);
        break;
    case SC_ScrollBarAddPage:
        result = along(start + thumb, length - start - thumb);
        break;
    default:
        // SC_ScrollBarAddLine, SC_ScrollBarSubLine, SC_ScrollBarFirst, SC_ScrollBarLast: none.
        return QRect();
    }
    return visualRect(bar->direction, r, result);
}

void ScrollBarStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                        const QWidget* widget) const
{
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // Nothing to scroll, nothing to show: what lies behind the bar shows through.
    if (bar->maximum <= bar->minimum || !(bar->state & State_Enabled))
        return;
    const QRect slider = subControlRect(CC_ScrollBar, bar, SC_ScrollBarSlider, widget);
    const bool engaged = (bar->activeSubControls & SC_ScrollBarSlider) && (bar->state & (State_MouseOver | State_Sunken));
    QColor ink = bar->palette.color(QPalette::PlaceholderText);
    if (!engaged)
        ink.setAlphaF(ink.alphaF() * restingOpacity);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(ink);
    const qreal radius = thumbThickness / 2.0;
    painter->drawRoundedRect(thumbRect(slider, bar->orientation), radius, radius);
    painter->restore();
}
