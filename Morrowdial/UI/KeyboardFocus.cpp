#include "UI/KeyboardFocus.h"

#include "UI/Appearance.h"
#include "UI/OnePalette.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QLayout>
#include <QPainter>
#include <QPen>
#include <QPointer>
#include <QRectF>
#include <QScrollArea>
#include <QSet>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace {

bool isKeyboardReason(Qt::FocusReason reason)
{
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
}

// Room kept between a control brought into view and the edge of its scroll area.
constexpr int kViewMargin = 16;

// Scrolls `widget` wholly into view in every scroll area it sits in, the innermost first. A
// control already wholly in view stays where it is.
void bringIntoView(QWidget* widget)
{
    // A control just built (or shown) has the place its layout gives it only once the layouts'
    // pending requests are handled; measured before, it could be scrolled to where it no longer is.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    for (QWidget* above = widget->parentWidget(); above; above = above->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(above);
        if (!area || !area->widget() || !area->widget()->isAncestorOf(widget))
            continue;
        QWidget* viewport = area->viewport();
        const QRect shown(widget->mapTo(viewport, QPoint(0, 0)), widget->size());
        if (!viewport->rect().contains(shown))
            area->ensureWidgetVisible(widget, kViewMargin, kViewMargin);
    }
}

// Whether the focus moving now is the program's own, after a key was the last input (see
// moveFocus()). Focus is handed on in the GUI thread only.
bool g_programMoveAfterKey = false;
// The control moveFocus() gave the focus with the ring in a window that was not active: the focus
// reaches it, for the activation's reason, once the window is active again.
QPointer<QWidget> g_ringOnActivation;

// Watches the program's input for the focus ring: which came last, a key or a pointer press,
// and how many presses there have been. Qt's own scroll area scrolls a control into view only
// when Tab moves inside it; a control the keyboard focuses from outside (the sidebar, a wrap
// round the window) is brought into view here.
class InputWatch : public QObject {
public:
    explicit InputWatch(QObject* application) : QObject(application) { application->installEventFilter(this); }

    bool pointerLast() const { return m_last == Last::pointer; }
    bool keyLast() const { return m_last == Last::key; }
    quint64 pointerPresses() const { return m_pointerPresses; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        // A shortcut (a mnemonic among them) is tried before its key press is delivered.
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress:
            m_last = Last::key;
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
            // A press passed up from child to parent counts again; any change of the count will do.
            m_last = Last::pointer;
            ++m_pointerPresses;
            g_ringOnActivation = nullptr;
            // The control that holds the focus drops its ring.
            if (QWidget* focused = QApplication::focusWidget())
                focused->update();
            break;
        case QEvent::FocusIn:
            // Another control took the focus first: the waiting ring is not for it.
            if (watched->isWidgetType() && watched != g_ringOnActivation)
                g_ringOnActivation = nullptr;
            if (watched->isWidgetType() && KeyboardFocus::cameByKeyboard(static_cast<QFocusEvent*>(event)->reason()))
                bringIntoView(static_cast<QWidget*>(watched));
            break;
        case QEvent::FocusOut:
            if (watched == g_ringOnActivation && static_cast<QFocusEvent*>(event)->reason() != Qt::ActiveWindowFocusReason)
                g_ringOnActivation = nullptr;
            break;
        default:
            break;
        }
        return false;
    }

private:
    // Before any input, neither: a window that opens by itself rings nothing.
    enum class Last { none, key, pointer };
    Last m_last = Last::none;
    quint64 m_pointerPresses = 0;
};

InputWatch* inputWatch()
{
    static QPointer<InputWatch> watch;
    if (!watch && QCoreApplication::instance())
        watch = new InputWatch(QCoreApplication::instance());
    return watch;
}

// Follows the focus of the widget it is made for, and draws the ring once the widget's own
// painting is done: it takes the paint event first, hands it to the widget, then paints over the
// result, still inside that paint event. A stock control needs no subclass for it.
class RingPainter : public QObject {
public:
    RingPainter(QWidget* widget, qreal radius) : QObject(widget), m_widget(widget), m_radius(radius)
    {
        setObjectName(QStringLiteral("keyboardFocusRing"));
        widget->installEventFilter(this);
    }

    void setRadius(qreal radius)
    {
        m_radius = radius;
        m_widget->update();
    }
    bool shows() const { return m_mark.shows(m_widget); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_widget)
            return false;
        switch (event->type()) {
        case QEvent::FocusIn:
            m_mark.focusIn(static_cast<QFocusEvent*>(event)->reason());
            m_widget->update();
            return false;
        case QEvent::FocusOut:
            m_mark.focusOut(static_cast<QFocusEvent*>(event)->reason());
            m_widget->update();
            return false;
        case QEvent::Paint: {
            if (!shows())
                return false;
            static_cast<QObject*>(m_widget)->event(event);
            QPainter painter(m_widget);
            KeyboardFocus::paintRing(painter, KeyboardFocus::ringRect(m_widget), m_radius);
            return true;
        }
        default:
            return false;
        }
    }

private:
    QWidget* m_widget;
    qreal m_radius;
    KeyboardFocus::Mark m_mark;
};

void collectInReadingOrder(QWidget* widget, QList<QWidget*>& controls, QSet<QWidget*>& seen);

// The widgets a layout holds, in its reading order: a box lays its items out in their order, a
// grid by row and then by column.
void collectLayout(QLayout* layout, QList<QWidget*>& controls, QSet<QWidget*>& seen)
{
    QList<int> order;
    for (int i = 0; i < layout->count(); ++i)
        order.append(i);
    if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
        const auto cell = [grid](int index) {
            int row = 0, column = 0, rows = 0, columns = 0;
            grid->getItemPosition(index, &row, &column, &rows, &columns);
            return std::pair(row, column);
        };
        std::stable_sort(order.begin(), order.end(), [&cell](int a, int b) { return cell(a) < cell(b); });
    }
    for (int index : order) {
        QLayoutItem* item = layout->itemAt(index);
        if (QWidget* child = item->widget())
            collectInReadingOrder(child, controls, seen);
        else if (QLayout* inner = item->layout())
            collectLayout(inner, controls, seen);
    }
}

// `widget` when Tab stops there, then what lies inside it: first along its layout, then the
// children placed by hand (a scroll area's column, say) in the order they were made. Another
// window (a combo box's list) keeps its own chain.
void collectInReadingOrder(QWidget* widget, QList<QWidget*>& controls, QSet<QWidget*>& seen)
{
    if (seen.contains(widget) || widget->isWindow())
        return;
    seen.insert(widget);
    if ((widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy())
        controls.append(widget);
    if (QLayout* layout = widget->layout())
        collectLayout(layout, controls, seen);
    for (QObject* child : widget->children()) {
        if (child->isWidgetType())
            collectInReadingOrder(static_cast<QWidget*>(child), controls, seen);
    }
}

RingPainter* ringOf(const QWidget* widget)
{
    return widget ? widget->findChild<RingPainter*>(QStringLiteral("keyboardFocusRing"), Qt::FindDirectChildrenOnly) : nullptr;
}

} // namespace

namespace KeyboardFocus {

bool cameByKeyboard(Qt::FocusReason reason)
{
    if (g_programMoveAfterKey && reason == Qt::OtherFocusReason)
        return true;
    if (reason == Qt::ActiveWindowFocusReason && g_ringOnActivation && g_ringOnActivation == QApplication::focusWidget())
        return true;
    const InputWatch* watch = inputWatch();
    return isKeyboardReason(reason) && !(watch && watch->pointerLast());
}

void moveFocus(QWidget* widget)
{
    const InputWatch* watch = inputWatch();
    moveFocus(widget, watch && watch->keyLast());
}

void moveFocus(QWidget* widget, bool ring)
{
    if (!widget)
        return;
    // Told by the reason Qt passes on, not by a keyboard reason of its own: a field given Tab's
    // reason would select all its text.
    g_programMoveAfterKey = ring;
    widget->setFocus(Qt::OtherFocusReason);
    g_programMoveAfterKey = false;
    g_ringOnActivation = ring && !widget->hasFocus() ? widget : nullptr;
}

void FocusReturn::open(QWidget* opener, QWidget* holder, Target returnTo)
{
    const InputWatch* watch = inputWatch();
    m_open = true;
    m_openedByKey = watch && watch->keyLast();
    m_opener = opener;
    m_holder = holder;
    m_returnTo = std::move(returnTo);
    QWidget* window = opener ? opener->window() : holder ? holder->window() : nullptr;
    QWidget* focus = window ? window->focusWidget() : nullptr;
    if (holder && opener && focus && (focus == opener || opener->isAncestorOf(focus)))
        holder->setFocus(Qt::OtherFocusReason);
    m_focusAtOpen = window ? window->focusWidget() : nullptr;
}

void FocusReturn::close()
{
    if (!m_open)
        return;
    m_open = false;
    const Target returnTo = std::exchange(m_returnTo, nullptr);
    QWidget* target = returnTo ? returnTo() : nullptr;
    if (!target || !target->isEnabled() || !target->isVisibleTo(target->window()))
        return;
    // Still where it was left, or where it waited: the person has not moved it.
    QWidget* focus = target->window()->focusWidget();
    const bool waiting = !focus || focus == m_focusAtOpen || focus == m_opener
                         || (m_holder && (focus == m_holder || m_holder->isAncestorOf(focus)));
    if (!waiting)
        return;
    const InputWatch* watch = inputWatch();
    moveFocus(target, m_openedByKey || (watch && watch->keyLast()));
}

void FocusReturn::forget()
{
    m_open = false;
    m_returnTo = nullptr;
}

Mark::Mark()
{
    inputWatch();
}

namespace {

// The focus leaving, or coming back, with its window or for a popup (a menu): it stays where it
// is within the window.
bool isWindowReason(Qt::FocusReason reason)
{
    return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason;
}

} // namespace

void Mark::focusIn(Qt::FocusReason reason)
{
    // Back with its window: the ring comes back too, unless a pointer was pressed meanwhile.
    if (std::exchange(m_dormant, false) && isWindowReason(reason)) {
        m_keyboard = true;
        return;
    }
    m_keyboard = cameByKeyboard(reason);
    const InputWatch* watch = inputWatch();
    m_pointerPresses = watch ? watch->pointerPresses() : 0;
}

void Mark::focusOut(Qt::FocusReason reason)
{
    m_dormant = m_keyboard && isWindowReason(reason);
    m_keyboard = false;
}

bool Mark::shows(const QWidget* widget) const
{
    const InputWatch* watch = inputWatch();
    return m_keyboard && widget->hasFocus() && (!watch || watch->pointerPresses() == m_pointerPresses);
}

const ColorPair& ringColor()
{
    // The accent itself (#4C8DFF) keeps 3:1 on none of the light surfaces but the card, and on
    // the chosen row's soft field in neither appearance; its link shade keeps well above it on all.
    return OnePalette::linkText();
}

const ColorPair& ringGapColor()
{
    return OnePalette::card();
}

void paintRing(QPainter& painter, const QRectF& rect, qreal radius)
{
    const Appearance appearance = AppearanceManager::shared().current();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // Inside the ring, a line of the card's colour: on a control filled with the accent (a
    // prominent button) the ring would otherwise run into the fill and read as its edge.
    // Both lines run round the corners of `rect` as rounded by `radius` (their curves share its
    // centres), so that a fill of the same corners shows nowhere outside the ring.
    const auto line = [&painter, &rect, radius](qreal inset) {
        const qreal inner = std::max<qreal>(0, radius - inset);
        painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), inner, inner);
    };
    // Square corners (a radius of 0) stay whole, not bevelled.
    const auto pen = [appearance](const ColorPair& color, qreal width) {
        return QPen(QBrush(color.resolve(appearance)), width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    };
    painter.setPen(pen(ringGapColor(), kRingGap));
    line(kRingWidth + kRingGap / 2);
    painter.setPen(pen(ringColor(), kRingWidth));
    line(kRingWidth / 2);
    painter.restore();
}

void addRing(QWidget* widget, qreal radius)
{
    if (!widget)
        return;
    if (RingPainter* ring = ringOf(widget))
        ring->setRadius(radius);
    else
        new RingPainter(widget, radius);
}

QRectF ringRect(const QWidget* widget)
{
    const auto* box = qobject_cast<const QCheckBox*>(widget);
    if (!box)
        return QRectF(widget->rect());
    // What QCheckBox hands its style (its own initStyleOption() is protected).
    QStyleOptionButton option;
    option.initFrom(box);
    option.text = box->text();
    option.icon = box->icon();
    option.iconSize = box->iconSize();
    return QRectF(box->style()->subElementRect(QStyle::SE_CheckBoxFocusRect, &option, box));
}

bool showsRing(const QWidget* widget)
{
    const RingPainter* ring = ringOf(widget);
    return ring && ring->shows();
}

bool hasRing(const QWidget* widget)
{
    return ringOf(widget) != nullptr;
}

void chainInReadingOrder(QWidget* root)
{
    if (!root)
        return;
    QList<QWidget*> controls;
    QSet<QWidget*> seen{root};
    if (QLayout* layout = root->layout())
        collectLayout(layout, controls, seen);
    for (QObject* child : root->children()) {
        if (child->isWidgetType())
            collectInReadingOrder(static_cast<QWidget*>(child), controls, seen);
    }
    for (qsizetype i = 1; i < controls.size(); ++i)
        QWidget::setTabOrder(controls.at(i - 1), controls.at(i));
}

} // namespace KeyboardFocus
