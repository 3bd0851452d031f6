#include "UI/KitControlStyle.h"

#include "UI/AppearanceColors.h"
#include "UI/KeyboardFocus.h"
#include "UI/OnePalette.h"
#include "UI/SymbolIcon.h"
#include "UI/UiFonts.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QRegion>
#include <QSlider>
#include <QStyleOption>
#include <QWidget>

#include <algorithm>

namespace {

const char* const kOwnRing = "kitDrawsOwnFocusRing";

// The corner radius of the ring the style gives a standard control: that of the kit's buttons
// and menus.
constexpr qreal kRingRadius = 6;

// Room a check box keeps round its box and label for the ring: the ring's two pixels and two
// clear ones between it and the box.
constexpr int kCheckBoxRoom = 4;

// A slider: a knob the size of the switch's on a thin groove, with room round them for the ring.
constexpr int kKnob = 16;
constexpr qreal kGroove = 4;
constexpr int kSliderRoom = 4;

// Windows that open over others: their corners, and the room between their edge and their rows.
constexpr qreal kPopupRadius = 8;
constexpr int kPopupPadding = 4;
constexpr qreal kRowRadius = 5;

// A combo box: its text as far in from the leading edge as a kit button's label, and the chevron
// a little nearer the trailing one, where its own drawing leaves room round its strokes (a card's
// size menu is 88 wide, and "Compact" has to fit beside it).
constexpr int kComboPadding = 11;
constexpr int kComboChevron = 10;
constexpr int kComboChevronPadding = 9;
constexpr int kComboGap = 4;

// Return and Enter press the button that holds the focus, as Space does and as a desktop's
// buttons do: Qt's own take only Space outside a dialog. One press clicks once; a held key's
// repeats do nothing. The key goes no further, so a dialog does not also press its default button.
class ReturnPresses : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || (key->modifiers() & ~Qt::KeypadModifier))
            return false;
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (!button || !button->isEnabled())
            return false;
        key->accept();
        if (!key->isAutoRepeat())
            button->click();
        return true;
    }
};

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

// The accent a control that is on fills with. Light: the deeper blue that white reads on; dark:
// the accent itself, which stands out from dark cards where the deeper one would not (2.4:1).
QColor onFill(Appearance appearance)
{
    return appearance == Appearance::Dark ? OnePalette::blue() : OnePalette::labelFill(OnePalette::blue());
}

// The primary colour at an opacity, as the kit lays its faint fills and lines over any surface.
QColor primary(Appearance appearance, qreal opacity)
{
    return AppearanceColors::withOpacity(AppearanceColors::primary().resolve(appearance), opacity);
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
        const QColor fill = onFill(appearance);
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

// A slider as the kit draws its switch: the groove from the minimum to the handle in the accent of
// a switch that is on, the rest in the outline of one that is off, and the white knob inside that
// outline.
void paintSlider(const QStyleOptionSlider* slider, const QRect& groove, const QRect& handle, QPainter* painter)
{
    const Appearance appearance = appearanceOf(slider);
    const bool horizontal = slider->orientation == Qt::Horizontal;
    const QRectF g(groove);
    const QPointF centre = QRectF(handle).center();
    const QRectF track = horizontal ? QRectF(g.left(), g.center().y() - kGroove / 2, g.width(), kGroove)
                                    : QRectF(g.center().x() - kGroove / 2, g.top(), kGroove, g.height());
    // Upside down, the minimum is at the right or the bottom.
    QRectF done = track;
    if (horizontal)
        slider->upsideDown ? done.setLeft(centre.x()) : done.setRight(centre.x());
    else
        slider->upsideDown ? done.setTop(centre.y()) : done.setBottom(centre.y());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (!(slider->state & QStyle::State_Enabled))
        painter->setOpacity(0.45);
    const QColor outline = KitControlStyle::outline().resolve(appearance);
    painter->setPen(Qt::NoPen);
    painter->setBrush(outline);
    painter->drawRoundedRect(track, kGroove / 2, kGroove / 2);
    painter->setBrush(onFill(appearance));
    painter->drawRoundedRect(done, kGroove / 2, kGroove / 2);
    const bool pressed = (slider->state & QStyle::State_Sunken) && (slider->activeSubControls & QStyle::SC_SliderHandle);
    painter->setPen(QPen(outline, 1));
    painter->setBrush(pressed ? QColor(Qt::white).darker(108) : QColor(Qt::white));
    painter->drawEllipse(QRectF(centre.x() - kKnob / 2.0, centre.y() - kKnob / 2.0, kKnob, kKnob).adjusted(0.5, 0.5, -0.5, -0.5));
    painter->restore();
}

// A combo box as the kit's segmented track: the faint fill of the primary colour, a little
// stronger under the pointer and while open, and the kit's chevron.
void paintComboBox(const QStyleOptionComboBox* combo, const QRect& arrow, QPainter* painter)
{
    const Appearance appearance = appearanceOf(combo);
    qreal strength = 0.06;
    if (combo->state & (QStyle::State_Sunken | QStyle::State_On))
        strength = 0.12;
    else if (combo->state & QStyle::State_MouseOver)
        strength = 0.09;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (!(combo->state & QStyle::State_Enabled))
        painter->setOpacity(0.45);
    painter->setPen(Qt::NoPen);
    painter->setBrush(primary(appearance, strength));
    painter->drawRoundedRect(QRectF(combo->rect), kRingRadius, kRingRadius);
    constexpr qreal chevron = 10;
    const QRectF mark(QRectF(arrow).center() - QPointF(chevron / 2, chevron / 2), QSizeF(chevron, chevron));
    SymbolIcon::paint(*painter, mark, QStringLiteral("chevron.down"), OnePalette::muted().resolve(appearance));
    painter->restore();
}

// A row of a list or menu: the popup's own fill, the soft field of the accent under the pointer
// or the keyboard, and the kit's divider between groups.
void paintMenuRow(const QStyleOptionMenuItem* item, QPainter* painter)
{
    const Appearance appearance = appearanceOf(item);
    painter->save();
    painter->fillRect(item->rect, OnePalette::card().resolve(appearance));
    if (item->menuItemType == QStyleOptionMenuItem::Separator) {
        const QRectF line(item->rect.left() + 6, QRectF(item->rect).center().y() - 0.5, item->rect.width() - 12, 1);
        painter->fillRect(line, primary(appearance, 0.065));
    } else if ((item->state & QStyle::State_Selected) && (item->state & QStyle::State_Enabled)) {
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(KitControlStyle::softField(appearance));
        painter->drawRoundedRect(QRectF(item->rect).adjusted(1, 0, -1, 0), kRowRadius, kRowRadius);
    }
    painter->restore();
}

bool isComboList(const QWidget* widget)
{
    return widget && widget->inherits("QComboBoxPrivateContainer");
}

class Style : public QProxyStyle {
public:
    explicit Style(QStyle* base) : QProxyStyle(base) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        if (element == PE_FrameFocusRect)
            return;
        if (option) {
            switch (element) {
            case PE_IndicatorCheckBox:
                paintCheckBox(option, painter);
                return;
            case PE_PanelMenu:
            case PE_FrameMenu:
            case PE_PanelTipLabel:
                KitControlStyle::paintPopup(*painter, QRectF(option->rect), appearanceOf(option));
                return;
            case PE_PanelButtonTool:
                // A tool button that rises under the pointer (the calendar's month and arrows).
                if (option->state & State_AutoRaise) {
                    if ((option->state & State_Enabled) && (option->state & (State_MouseOver | State_Sunken | State_On))) {
                        painter->save();
                        painter->setRenderHint(QPainter::Antialiasing);
                        painter->setPen(Qt::NoPen);
                        painter->setBrush(primary(appearanceOf(option), option->state & (State_Sunken | State_On) ? 0.12 : 0.07));
                        painter->drawRoundedRect(QRectF(option->rect), kRingRadius, kRingRadius);
                        painter->restore();
                    }
                    return;
                }
                break;
            default:
                break;
            }
        }
        const WithoutFocus plain(option);
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        if (element == CE_CheckBox) {
            if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
                QStyleOptionButton part(*button);
                part.state &= ~State_HasFocus;
                part.rect = subElementRect(SE_CheckBoxIndicator, button, widget);
                drawPrimitive(PE_IndicatorCheckBox, &part, painter, widget);
                part.rect = subElementRect(SE_CheckBoxContents, button, widget);
                QProxyStyle::drawControl(CE_CheckBoxLabel, &part, painter, widget);
                return;
            }
        }
        if (element == CE_MenuItem) {
            if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
                paintMenuRow(item, painter);
                if (item->menuItemType == QStyleOptionMenuItem::Separator)
                    return;
                // The base style's text, mark and shortcut, in the colours of a row not chosen.
                QStyleOptionMenuItem plain(*item);
                plain.state &= ~State_Selected;
                QProxyStyle::drawControl(element, &plain, painter, widget);
                return;
            }
        }
        // A menu's panel, drawn whole before its rows, shows there already.
        if (element == CE_MenuEmptyArea)
            return;
        // A splitter's handle is the room between its panes, which the pointer's shape marks
        // over it; Fusion dots it.
        if (element == CE_Splitter)
            return;
        const WithoutFocus plain(option);
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override
    {
        if (const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
            control == CC_Slider && slider && ownsSlider(slider)) {
            paintSlider(slider, subControlRect(control, option, SC_SliderGroove, widget),
                        subControlRect(control, option, SC_SliderHandle, widget), painter);
            return;
        }
        if (const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
            control == CC_ComboBox && combo && !combo->editable) {
            paintComboBox(combo, subControlRect(control, option, SC_ComboBoxArrow, widget), painter);
            return;
        }
        const WithoutFocus plain(option);
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget) const override
    {
        if (const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
            control == CC_ComboBox && combo && !combo->editable) {
            const QRect r = combo->rect;
            const QRect arrow(r.right() + 1 - kComboChevronPadding - kComboChevron, r.top(), kComboChevron, r.height());
            switch (sub) {
            case SC_ComboBoxArrow:
                return visualRect(combo->direction, r, arrow);
            case SC_ComboBoxEditField:
                return visualRect(combo->direction, r,
                                  QRect(r.left() + kComboPadding, r.top(),
                                        std::max(0, arrow.left() - kComboGap - r.left() - kComboPadding), r.height()));
            case SC_ComboBoxFrame:
            case SC_ComboBoxListBoxPopup:
                return r;
            default:
                break;
            }
        }
        const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (control != CC_Slider || !slider || !ownsSlider(slider))
            return QProxyStyle::subControlRect(control, option, sub, widget);
        // The knob travels the groove end to end; both keep the ring's room from the edges.
        const QRect inner = slider->rect.adjusted(kSliderRoom, kSliderRoom, -kSliderRoom, -kSliderRoom);
        const bool horizontal = slider->orientation == Qt::Horizontal;
        switch (sub) {
        case SC_SliderGroove:
            return inner;
        case SC_SliderHandle: {
            const int length = horizontal ? inner.width() : inner.height();
            const int at = sliderPositionFromValue(slider->minimum, slider->maximum, slider->sliderPosition,
                                                   std::max(0, length - kKnob), slider->upsideDown);
            return horizontal ? QRect(inner.left() + at, inner.top() + (inner.height() - kKnob) / 2, kKnob, kKnob)
                              : QRect(inner.left() + (inner.width() - kKnob) / 2, inner.top() + at, kKnob, kKnob);
        }
        default:
            return QRect();
        }
    }

    SubControl hitTestComplexControl(ComplexControl control, const QStyleOptionComplex* option, const QPoint& point,
                                     const QWidget* widget) const override
    {
        const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (control != CC_Slider || !slider || !ownsSlider(slider))
            return QProxyStyle::hitTestComplexControl(control, option, point, widget);
        if (subControlRect(control, option, SC_SliderHandle, widget).contains(point))
            return SC_SliderHandle;
        if (subControlRect(control, option, SC_SliderGroove, widget).contains(point))
            return SC_SliderGroove;
        return SC_None;
    }

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        switch (metric) {
        case PM_SliderThickness:
            return kKnob + 2 * kSliderRoom;
        case PM_SliderLength:
        case PM_SliderControlThickness:
            return kKnob;
        case PM_MenuHMargin:
        case PM_MenuVMargin:
            return kPopupPadding;
        case PM_ToolTipLabelFrameWidth:
            // A tip's text stands off the edge round it as a menu's rows do.
            return kPopupPadding + 2;
        case PM_MenuPanelWidth:
            // The panel and its edge are drawn whole under the rows, not as a frame round them.
            return 0;
        case PM_DefaultFrameWidth:
            if (isComboList(widget))
                return kPopupPadding;
            break;
        default:
            break;
        }
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_Menu_Mask || hint == SH_ToolTip_Mask) {
            if (auto* mask = qstyleoption_cast<QStyleHintReturnMask*>(returnData); mask && option) {
                mask->region = KitControlStyle::popupMask(option->rect);
                return 1;
            }
        }
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override
    {
        const QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
        if (type == CT_CheckBox)
            return result + QSize(2 * kCheckBoxRoom, 2 * kCheckBoxRoom);
        if (const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
            type == CT_ComboBox && combo && !combo->editable)
            return {size.width() + kComboPadding + kComboGap + kComboChevron + kComboChevronPadding, result.height()};
        return result;
    }

    QRect subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const override
    {
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        switch (element) {
        case SE_CheckBoxIndicator:
        case SE_CheckBoxContents:
        case SE_CheckBoxFocusRect:
        case SE_CheckBoxClickRect:
            if (button)
                return visualRect(button->direction, button->rect, checkBoxPart(element, button, widget));
            break;
        default:
            break;
        }
        return QProxyStyle::subElementRect(element, option, widget);
    }

    void polish(QWidget* widget) override
    {
        QProxyStyle::polish(widget);
        if (qobject_cast<QAbstractButton*>(widget))
            widget->installEventFilter(&m_returnPresses);
        // A combo box reads as the kit's other controls do, unless its maker chose its type.
        if (qobject_cast<QComboBox*>(widget) && !widget->testAttribute(Qt::WA_SetFont))
            widget->setFont(KitControlStyle::controlFont());
        // Polished when it is first shown, after its maker has set what Tab does with it.
        if (!widget->isWindow() && (widget->focusPolicy() & Qt::TabFocus) && !widget->property(kOwnRing).toBool()
            && !KeyboardFocus::hasRing(widget))
            KeyboardFocus::addRing(widget, kRingRadius);
    }

    void unpolish(QWidget* widget) override
    {
        widget->removeEventFilter(&m_returnPresses);
        QProxyStyle::unpolish(widget);
    }

    // Keeps the base style's polish of the application and the palette.
    using QProxyStyle::polish;
    using QProxyStyle::unpolish;

private:
    ReturnPresses m_returnPresses;

    // Sliders with tick marks (none in the program) keep the base style's look.
    static bool ownsSlider(const QStyleOptionSlider* slider) { return slider->tickPosition == QSlider::NoTicks; }

    // A part of a check box, left to right: the box and its label inside the room kept for the
    // ring, and the ring's place round the two.
    QRect checkBoxPart(SubElement element, const QStyleOptionButton* button, const QWidget* widget) const
    {
        const QRect inner = button->rect.adjusted(kCheckBoxRoom, kCheckBoxRoom, -kCheckBoxRoom, -kCheckBoxRoom);
        const int width = pixelMetric(PM_IndicatorWidth, button, widget);
        const int height = pixelMetric(PM_IndicatorHeight, button, widget);
        const QRect box(inner.left(), inner.top() + (inner.height() - height) / 2, width, height);
        const int contentsLeft = box.right() + 1 + pixelMetric(PM_CheckBoxLabelSpacing, button, widget);
        const QRect contents(contentsLeft, inner.top(), std::max(0, inner.right() + 1 - contentsLeft), inner.height());
        if (element == SE_CheckBoxIndicator)
            return box;
        if (element == SE_CheckBoxContents)
            return contents;
        QRect label;
        if (!button->icon.isNull())
            label = QRect(contents.left(), contents.top() + (contents.height() - button->iconSize.height()) / 2,
                          button->iconSize.width() + (button->text.isEmpty() ? 0 : 4), button->iconSize.height());
        if (!button->text.isEmpty()) {
            QRect text = itemTextRect(button->fontMetrics, contents.adjusted(label.width(), 0, 0, 0),
                                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic,
                                      button->state & State_Enabled, button->text);
            label = label.isNull() ? text : label.united(text);
        }
        const QRect content = label.isNull() ? box : box.united(label.intersected(contents));
        return content.adjusted(-kCheckBoxRoom, -kCheckBoxRoom, kCheckBoxRoom, kCheckBoxRoom).intersected(button->rect);
    }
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

QColor softField(Appearance appearance)
{
    return AppearanceColors::withOpacity(OnePalette::blue(), appearance == Appearance::Dark ? 0.22 : 0.14);
}

void drawsOwnRing(QWidget* widget)
{
    if (widget)
        widget->setProperty(kOwnRing, true);
}

QFont controlFont()
{
    return UiFonts::sans(11, QFont::Medium);
}

void paintPopup(QPainter& painter, const QRectF& rect, Appearance appearance)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The card reaches the window's rounded mask; the edge, in the colour of a control's outline,
    // runs one pixel inside it: the mask's corners come in whole pixels (two on a screen of
    // double density), and would cut an edge laid on them into steps. A window opens over a card
    // of its own colour, where a card's hairline (1.4:1) left it hard to find.
    painter.setPen(Qt::NoPen);
    painter.setBrush(OnePalette::card().resolve(appearance));
    painter.drawRoundedRect(rect, kPopupRadius, kPopupRadius);
    painter.setPen(QPen(KitControlStyle::outline().resolve(appearance), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect.adjusted(1.5, 1.5, -1.5, -1.5), kPopupRadius - 1.5, kPopupRadius - 1.5);
    painter.restore();
}

QRegion popupMask(const QRect& rect)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(rect), kPopupRadius, kPopupRadius);
    return QRegion(path.toFillPolygon().toPolygon());
}

} // namespace KitControlStyle
