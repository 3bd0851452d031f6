#include "UI/KitControlStyle.h"

#include "UI/KeyboardFocus.h"
#include "UI/OnePalette.h"

#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyleOption>
#include <QWidget>

namespace {

const char* const kOwnRing = "kitDrawsOwnFocusRing";

// The corner radius of the ring the style gives a standard control: that of the kit's buttons
// and menus.
constexpr qreal kRingRadius = 6;

// Takes the focus out of an option while the base style draws it, and puts it back after: the
// widget's own option is handed down, and Fusion marks a control that holds the focus whatever
// brought it there (a click among others).
class WithoutFocus {
public:
    explicit WithoutFocus(const QStyleOption* option)
        : m_option(const_cast<QStyleOption*>(option)), m_state(option ? option->state : QStyle::State{})
    {
        if (m_option)
            m_option->state &= ~QStyle::State_HasFocus;
    }
    ~WithoutFocus()
    {
        if (m_option)
            m_option->state = m_state;
    }
    WithoutFocus(const WithoutFocus&) = delete;
    WithoutFocus& operator=(const WithoutFocus&) = delete;

private:
    QStyleOption* m_option;
    QStyle::State m_state;
};

Appearance appearanceOf(const QStyleOption* option)
{
    // The application palette is that of the current appearance; a widget's own palette may
    // change its window colour only.
    return option->palette.color(QPalette::Active, QPalette::Text).lightness() > 128 ? Appearance::Dark : Appearance::Light;
}

// A check box's box: the kit's blue with a white mark when checked (a dash when partly), else
// the field colour inside an outline that reads against the surface.
void paintCheckBox(const QStyleOption* option, QPainter* painter)
{
    const Appearance appearance = appearanceOf(option);
    const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool on = option->state & QStyle::State_On;
    const bool partly = option->state & QStyle::State_NoChange;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (!(option->state & QStyle::State_Enabled))
        painter->setOpacity(0.45);
    if (on || partly) {
        // Light: the deeper blue that white reads on; dark: the accent itself, which stands out
        // from dark cards where the deeper one would not (2.4:1).
        const QColor fill = appearance == Appearance::Dark ? OnePalette::blue() : OnePalette::labelFill(OnePalette::blue());
        painter->setPen(Qt::NoPen);
        painter->setBrush(option->state & QStyle::State_Sunken ? fill.darker(115) : fill);
        painter->drawRoundedRect(box, 3, 3);
        QPen mark(Qt::white, qMax(1.5, box.width() / 9));
        mark.setCapStyle(Qt::RoundCap);
        mark.setJoinStyle(Qt::RoundJoin);
        painter->setPen(mark);
        painter->setBrush(Qt::NoBrush);
        const auto at = [&box](qreal x, qreal y) { return QPointF(box.left() + x * box.width(), box.top() + y * box.height()); };
        if (partly) {
            painter->drawLine(at(0.28, 0.5), at(0.72, 0.5));
        } else {
            QPainterPath path(at(0.26, 0.52));
            path.lineTo(at(0.43, 0.69));
            path.lineTo(at(0.75, 0.32));
            painter->drawPath(path);
        }
    } else {
        QColor field = option->palette.color(QPalette::Base);
        if (option->state & QStyle::State_Sunken)
            field = appearance == Appearance::Dark ? field.lighter(120) : field.darker(106);
        painter->setPen(QPen(KitControlStyle::outline().resolve(appearance), 1));
        painter->setBrush(field);
        painter->drawRoundedRect(box, 3, 3);
    }
    painter->restore();
}

class Style : public QProxyStyle {
public:
    explicit Style(QStyle* base) : QProxyStyle(base) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        if (element == PE_FrameFocusRect)
            return;
        if (element == PE_IndicatorCheckBox && option) {
            paintCheckBox(option, painter);
            return;
        }
        const WithoutFocus plain(option);
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        const WithoutFocus plain(option);
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override
    {
        const WithoutFocus plain(option);
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }

    void polish(QWidget* widget) override
    {
        QProxyStyle::polish(widget);
        // Polished when it is first shown, after its maker has set what Tab does with it.
        if (!widget->isWindow() && (widget->focusPolicy() & Qt::TabFocus) && !widget->property(kOwnRing).toBool()
            && !KeyboardFocus::hasRing(widget))
            KeyboardFocus::addRing(widget, kRingRadius);
    }

    // Keeps the base style's polish of the application and the palette.
    using QProxyStyle::polish;
};

} // namespace

namespace KitControlStyle {

QStyle* over(QStyle* base)
{
    return new Style(base);
}

ColorPair outline()
{
    // 3.6:1 on the light sidebar, the darkest light surface, and 3.7:1 on dark cards, the lightest
    // dark one: a little above 3:1, so that an antialiased curve still reaches it.
    return colorPair(QStringLiteral("7A8088"), QStringLiteral("7C828A"));
}

void drawsOwnRing(QWidget* widget)
{
    if (widget)
        widget->setProperty(kOwnRing, true);
}

} // namespace KitControlStyle
