#include "UI/RowButton.h"

#include "UI/KeyboardFocus.h"
#include "UI/KitControlStyle.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>

namespace {

class RowButtonAccessible : public QAccessibleWidget {
public:
    explicit RowButtonAccessible(RowButton* row) : QAccessibleWidget(row, QAccessible::Button) {}

    QAccessible::Role role() const override
    {
        if (!row()->isCheckable())
            return QAccessible::Button;
        return row()->isExclusive() ? QAccessible::RadioButton : QAccessible::CheckBox;
    }
    QString text(QAccessible::Text t) const override
    {
        QString text = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && text.isEmpty())
            text = row()->text();
        return text;
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.focusable = true;
        if (row()->isCheckable()) {
            state.checkable = true;
            state.checked = row()->isChecked();
        }
        return state;
    }
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString& name) override
    {
        if (name == pressAction())
            row()->click();
        else
            QAccessibleWidget::doAction(name);
    }

private:
    RowButton* row() const { return static_cast<RowButton*>(widget()); }
};

QAccessibleInterface* rowButtonFactory(const QString&, QObject* object)
{
    if (auto* row = qobject_cast<RowButton*>(object))
        return new RowButtonAccessible(row);
    return nullptr;
}

} // namespace

RowButton::RowButton(QWidget* parent) : QAbstractButton(parent)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(rowButtonFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setFocusPolicy(Qt::TabFocus);
    KitControlStyle::drawsOwnRing(this);
}

void RowButton::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (event->modifiers() & ~Qt::KeypadModifier)
            break;
        click();
        return;
    case Qt::Key_Up:
    case Qt::Key_Left:
        moveFocus(-1);
        return;
    case Qt::Key_Down:
    case Qt::Key_Right:
        moveFocus(1);
        return;
    default:
        break;
    }
    // Space, and everything else, as any button.
    QAbstractButton::keyPressEvent(event);
}

void RowButton::moveFocus(int step)
{
    QWidget* list = parentWidget();
    if (!list)
        return;
    QList<RowButton*> rows;
    for (RowButton* row : list->findChildren<RowButton*>(Qt::FindDirectChildrenOnly))
        if (row->isVisibleTo(list) && row->isEnabled())
            rows.append(row);
    std::stable_sort(rows.begin(), rows.end(), [](const RowButton* a, const RowButton* b) {
        return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
    });
    const qsizetype at = rows.indexOf(this);
    const qsizetype next = at + step;
    if (at < 0 || next < 0 || next >= rows.size())
        return;
    rows.at(next)->setFocus(step < 0 ? Qt::BacktabFocusReason : Qt::TabFocusReason);
}

void RowButton::focusInEvent(QFocusEvent* event)
{
    m_focusMark.focusIn(event->reason());
    QAbstractButton::focusInEvent(event);
    update();
}

void RowButton::focusOutEvent(QFocusEvent* event)
{
    m_focusMark.focusOut(event->reason());
    QAbstractButton::focusOutEvent(event);
    update();
}

void RowButton::nextCheckState()
{
}

void RowButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintFocusRing(painter);
}

void RowButton::paintFocusRing(QPainter& painter) const
{
    if (showsFocusRing())
        KeyboardFocus::paintRing(painter, rect(), m_ringRadius);
}
