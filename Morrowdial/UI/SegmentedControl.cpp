#include "UI/SegmentedControl.h"

#include "UI/AppearanceColors.h"
#include "UI/CardSurface.h"
#include "UI/KeyboardFocus.h"
#include "UI/KitControlStyle.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>

namespace {

// One segment as a screen reader sees it: a tab named by its option.
class SegmentAccessible : public QAccessibleInterface {
public:
    SegmentAccessible(SegmentedControl* control, int index) : m_control(control), m_index(index) {}

    bool isValid() const override { return m_control && m_index < m_control->options().size(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_control ? m_control->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_control); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name && isValid() ? m_control->options().at(m_index) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect segment = m_control->segmentRect(m_index);
        return QRect(m_control->mapToGlobal(segment.topLeft()), segment.size());
    }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid())
            return s;
        s.focusable = true;
        s.selectable = true;
        s.checkable = true;
        s.selected = s.checked = m_control->currentIndex() == m_index;
        s.focused = m_control->hasFocus() && m_control->focusIndex() == m_index;
        s.disabled = !m_control->isEnabled();
        s.invisible = !m_control->isVisible();
        return s;
    }

private:
    QPointer<SegmentedControl> m_control;
    int m_index;
};

// The control as a list of tabs; the segments are its children.
class SegmentedControlAccessible : public QAccessibleWidget {
public:
    explicit SegmentedControlAccessible(SegmentedControl* control) : QAccessibleWidget(control, QAccessible::PageTabList) {}

    ~SegmentedControlAccessible() override
    {
        for (QAccessible::Id id : std::as_const(m_children))
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return int(control()->options().size()); }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        if (const QAccessible::Id id = m_children.value(index))
            return QAccessible::accessibleInterface(id);
        auto* segment = new SegmentAccessible(control(), index);
        m_children.insert(index, QAccessible::registerAccessibleInterface(segment));
        return segment;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (auto it = m_children.cbegin(); it != m_children.cend(); ++it)
            if (QAccessible::accessibleInterface(it.value()) == child)
                return it.key();
        return -1;
    }
    QString text(QAccessible::Text t) const override
    {
        // The value is the chosen option, read after the control's name.
        if (t == QAccessible::Value)
            return control()->options().value(control()->currentIndex());
        return QAccessibleWidget::text(t);
    }

private:
    SegmentedControl* control() const { return static_cast<SegmentedControl*>(widget()); }

    mutable QHash<int, QAccessible::Id> m_children;
};

QAccessibleInterface* segmentedControlFactory(const QString&, QObject* object)
{
    if (auto* control = qobject_cast<SegmentedControl*>(object))
        return new SegmentedControlAccessible(control);
    return nullptr;
}

} // namespace

SegmentedControl::SegmentedControl(const QStringList& options, QWidget* parent)
    : QWidget(parent), m_options(options)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(segmentedControlFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setFont(KitControlStyle::controlFont());
    setCursor(Qt::PointingHandCursor);
    // A click chooses without taking the focus; Tab takes it.
    setFocusPolicy(Qt::TabFocus);
    KitControlStyle::drawsOwnRing(this);
    setFixedSize(sizeHint());
}

void SegmentedControl::setCurrentIndex(int index)
{
    if (index < -1 || index >= m_options.size() || index == m_current)
        return;
    m_current = index;
    update();
}

QRect SegmentedControl::segmentRect(int index) const
{
    if (m_options.isEmpty())
        return {};
    const int w = width() / int(m_options.size());
    return {index * w, 0, index == m_options.size() - 1 ? width() - index * w : w, height()};
}

void SegmentedControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    CardSurface::fillRounded(painter, rect(), 7, AppearanceColors::resolve(AppearanceColors::primary(), 0.06));
    for (int i = 0; i < m_options.size(); ++i) {
        const QRectF segment = QRectF(segmentRect(i)).adjusted(2, 2, -2, -2);
        if (i == m_current)
            CardSurface::fillRounded(painter, segment, 5, AppearanceColors::resolve(OnePalette::card()));
        painter.setPen(AppearanceColors::resolve(i == m_current ? OnePalette::text() : OnePalette::muted()));
        painter.drawText(segment, Qt::AlignCenter, m_options.at(i));
    }
    if (showsFocusRing() && m_focus >= 0 && m_focus < m_options.size())
        KeyboardFocus::paintRing(painter, segmentRect(m_focus), 6);
}

void SegmentedControl::mouseReleaseEvent(QMouseEvent* event)
{
    for (int i = 0; i < m_options.size(); ++i) {
        if (segmentRect(i).contains(event->position().toPoint())) {
            setFocusIndex(i);
            choose(i);
            return;
        }
    }
}

void SegmentedControl::keyPressEvent(QKeyEvent* event)
{
    const int last = int(m_options.size()) - 1;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        setFocusIndex(std::max(0, m_focus - 1));
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        setFocusIndex(std::min(last, m_focus + 1));
        break;
    case Qt::Key_Home:
        setFocusIndex(0);
        break;
    case Qt::Key_End:
        setFocusIndex(last);
        break;
    case Qt::Key_Space:
    case Qt::Key_Select:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        choose(m_focus);
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void SegmentedControl::focusInEvent(QFocusEvent* event)
{
    m_focusMark.focusIn(event->reason());
    // The mark starts on the chosen segment, or the first when none is chosen.
    setFocusIndex(std::max(0, m_current));
    QWidget::focusInEvent(event);
    update();
}

void SegmentedControl::focusOutEvent(QFocusEvent* event)
{
    m_focusMark.focusOut(event->reason());
    QWidget::focusOutEvent(event);
    update();
}

void SegmentedControl::choose(int index)
{
    if (index < 0 || index >= m_options.size() || index == m_current)
        return;
    m_current = index;
    update();
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent change(this, m_options.at(index));
        QAccessible::updateAccessibility(&change);
    }
    Q_EMIT activated(index);
}

void SegmentedControl::setFocusIndex(int index)
{
    if (m_options.isEmpty() || index == m_focus)
        return;
    m_focus = index;
    update();
    if (hasFocus() && QAccessible::isActive()) {
        QAccessibleEvent focus(this, QAccessible::Focus);
        focus.setChild(index);
        QAccessible::updateAccessibility(&focus);
    }
}
