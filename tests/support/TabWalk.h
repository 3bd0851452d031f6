#pragma once

#include "UI/KeyboardFocus.h"
#include "UI/OnePalette.h"
#include "UI/RowButton.h"
#include "UI/SegmentedControl.h"
#include "support/WidgetChecks.h"

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <ostream>

// Whether a control of the kit draws the keyboard's focus ring now: a row, a segmented control,
// or a control given the ring by KeyboardFocus::addRing().
inline bool showsFocusRing(const QWidget* control)
{
    if (const auto* row = qobject_cast<const RowButton*>(control))
        return row->showsFocusRing();
    if (const auto* segments = qobject_cast<const SegmentedControl*>(control))
        return segments->showsFocusRing();
    return KeyboardFocus::showsRing(control);
}

// The part of `widget` a person sees: its rectangle cut by every widget it lies in (scroll areas'
// viewports among them) up to its window, in the widget's own coordinates.
inline QRect visiblePart(const QWidget* widget)
{
    QRect shown = widget->rect();
    for (const QWidget* above = widget->parentWidget(); above; above = above->parentWidget()) {
        const QPoint offset = widget->mapTo(above, QPoint(0, 0));
        shown = shown.intersected(above->rect().translated(-offset));
        if (above->isWindow())
            break;
    }
    return shown;
}

// One stop of a walk with Tab: the control that took the focus, the name a screen reader gives it,
// how many pixels of the kit's focus ring it drew at its edge (pixels near the ring's colour in its
// picture with the focus that differ from its picture once the focus has moved on), and the part
// of it in view while it held the focus.
struct TabStop {
    QPointer<QWidget> widget;
    QString name;
    int ringPixels = 0;
    QRect visible;
};

// The name a person hears for a control: its accessible name, else its text.
inline QString spokenName(QWidget* widget)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    const QString name = accessible ? accessible->text(QAccessible::Name) : QString();
    return name.isEmpty() ? QString::fromLatin1(widget->metaObject()->className()) : name;
}

// The edge pixels (the outer three rows and columns) where `focused` shows the ring's colour and
// `unfocused` does not.
inline int ringPixels(const QImage& focused, const QImage& unfocused)
{
    if (focused.size() != unfocused.size())
        return 0;
    const int band = int(3 * focused.devicePixelRatio());
    const QColor ring = KeyboardFocus::ringColor().resolve(AppearanceManager::shared().current());
    int count = 0;
    for (int y = 0; y < focused.height(); ++y) {
        for (int x = 0; x < focused.width(); ++x) {
            const bool edge = x < band || y < band || x >= focused.width() - band || y >= focused.height() - band;
            if (!edge)
                continue;
            const QColor on = focused.pixelColor(x, y);
            if (colorDistance(on, ring) <= 60 && colorDistance(on, unfocused.pixelColor(x, y)) > 30)
                ++count;
        }
    }
    return count;
}

// The control Tab comes from to reach `control`: the nearest one before it in the focus chain that
// takes the focus with Tab; `control` itself when there is none.
inline QWidget* tabStopBefore(QWidget* control)
{
    QWidget* before = control->previousInFocusChain();
    while (before != control && (!(before->focusPolicy() & Qt::TabFocus) || !before->isVisible() || !before->isEnabled()))
        before = before->previousInFocusChain();
    return before;
}

// Brings the focus to `control` with Tab, from the control before it.
inline void tabTo(QWidget* control)
{
    QWidget* before = tabStopBefore(control);
    before->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(before, Qt::Key_Tab);
}

// Presses Tab from the focus widget of the active window until the focus comes back to a control
// it has passed (or `limit` stops), noting each stop.
inline QList<TabStop> walkWithTab(int limit = 80)
{
    QList<TabStop> stops;
    QImage previous;
    for (int i = 0; i < limit; ++i) {
        QWidget* from = QApplication::focusWidget();
        if (!from)
            break;
        QTest::keyClick(from, Qt::Key_Tab);
        QCoreApplication::processEvents();
        if (!stops.isEmpty() && stops.last().widget)
            stops.last().ringPixels = ringPixels(previous, stops.last().widget->grab().toImage());
        QWidget* to = QApplication::focusWidget();
        if (!to || std::any_of(stops.cbegin(), stops.cend(), [to](const TabStop& stop) { return stop.widget == to; }))
            break;
        previous = to->grab().toImage();
        stops.append({to, spokenName(to), 0, visiblePart(to)});
    }
    return stops;
}

// Rectangles in failure messages as a person reads them.
inline void PrintTo(const QRect& rect, std::ostream* out)
{
    *out << rect.width() << "x" << rect.height() << " at " << rect.x() << "," << rect.y();
}
