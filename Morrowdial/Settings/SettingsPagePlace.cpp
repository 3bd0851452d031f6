#include "Settings/SettingsPagePlace.h"

#include "UI/KeyboardFocus.h"
#include "UI/RowButton.h"
#include "UI/SegmentedControl.h"

#include <QApplication>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

#include <algorithm>

namespace {

// The page's controls that can hold the focus, in the window's Tab order.
QList<QWidget*> focusableControls(const QWidget* page)
{
    QList<QWidget*> controls;
    for (QWidget* widget = page->nextInFocusChain(); widget && widget != page; widget = widget->nextInFocusChain()) {
        if (page->isAncestorOf(widget) && widget->focusPolicy() != Qt::NoFocus && widget->isVisibleTo(page)
            && widget->isEnabled())
            controls.append(widget);
    }
    return controls;
}

// The page's own column: the outermost scroll area in it.
QScrollArea* column(const QWidget* page)
{
    for (QScrollArea* area : page->findChildren<QScrollArea*>()) {
        bool outermost = true;
        for (QWidget* above = area->parentWidget(); above && above != page; above = above->parentWidget())
            outermost = outermost && !qobject_cast<QScrollArea*>(above);
        if (outermost)
            return area;
    }
    return nullptr;
}

bool showsKeyboardFocus(const QWidget* control)
{
    if (const auto* row = qobject_cast<const RowButton*>(control))
        return row->showsFocusRing();
    if (const auto* segments = qobject_cast<const SegmentedControl*>(control))
        return segments->showsFocusRing();
    if (KeyboardFocus::showsRing(control))
        return true;
    // A standard control marks its focus while the window's last focus change came by the keyboard.
    return control->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

} // namespace

SettingsPagePlace SettingsPagePlace::of(const QWidget* page)
{
    SettingsPagePlace place;
    if (!page)
        return place;
    if (const QScrollArea* area = column(page))
        place.scroll = area->verticalScrollBar()->value();
    QWidget* focused = QApplication::focusWidget();
    if (focused && page->isAncestorOf(focused)) {
        place.focusIndex = int(focusableControls(page).indexOf(focused));
        place.focusByKeyboard = place.focusIndex >= 0 && showsKeyboardFocus(focused);
    }
    return place;
}

void SettingsPagePlace::restore(QWidget* page) const
{
    if (!page || !page->isVisible())
        return;
    // Each layout from the window down sets the sizes of the next, down to the column.
    QList<QWidget*> chain;
    for (QWidget* widget = page; widget; widget = widget->isWindow() ? nullptr : widget->parentWidget())
        chain.prepend(widget);
    for (QWidget* widget : chain)
        if (QLayout* layout = widget->layout())
            layout->activate();
    if (QScrollArea* area = column(page)) {
        // A layout request brings the area's scroll range up to date with its column.
        QEvent request(QEvent::LayoutRequest);
        QCoreApplication::sendEvent(area, &request);
        QScrollBar* bar = area->verticalScrollBar();
        bar->setValue(std::clamp(scroll, bar->minimum(), bar->maximum()));
    }
    if (focusIndex >= 0) {
        const QList<QWidget*> controls = focusableControls(page);
        if (focusIndex < controls.size())
            controls.at(focusIndex)->setFocus(focusByKeyboard ? Qt::TabFocusReason : Qt::OtherFocusReason);
    }
}
