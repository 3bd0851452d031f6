#include "UI/KitControlStyle.h"

#include "UI/KeyboardFocus.h"

#include <QPainter>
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

class Style : public QProxyStyle {
public:
    explicit Style(QStyle* base) : QProxyStyle(base) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        if (element == PE_FrameFocusRect)
            return;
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

void drawsOwnRing(QWidget* widget)
{
    if (widget)
        widget->setProperty(kOwnRing, true);
}

} // namespace KitControlStyle
