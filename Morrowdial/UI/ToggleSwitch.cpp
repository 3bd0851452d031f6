#include "UI/ToggleSwitch.h"

#include "UI/AppearanceColors.h"
#include "UI/CardSurface.h"
#include "UI/KeyboardFocus.h"

#include <QPainter>

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    KeyboardFocus::addRing(this, height() / 2.0);
}

void ToggleSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.45);
    const qreal inset = ringMargin + 0.5;
    const QRectF track = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    const QColor on = AppearanceColors::resolve(AppearanceColors::fixed(OnePalette::blue()));
    const QColor off = AppearanceColors::resolve(AppearanceColors::primary(), 0.15);
    CardSurface::fillRounded(painter, track, track.height() / 2, isChecked() ? on : off);
    const qreal knob = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setBrush(Qt::white);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}
