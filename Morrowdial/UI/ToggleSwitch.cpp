#include "UI/ToggleSwitch.h"

#include "UI/AppearanceColors.h"
#include "UI/CardSurface.h"
#include "UI/KeyboardFocus.h"
#include "UI/KitControlStyle.h"

#include <QPainter>
#include <QPen>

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
    const qreal knob = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    const QRectF knobRect(x, track.top() + 2, knob, knob);
    if (isChecked()) {
        // The accent reads at 2.99:1 on the light canvas: there the deeper blue of filled buttons.
        CardSurface::fillRounded(painter, track, track.height() / 2,
                                 AppearanceColors::resolve({OnePalette::labelFill(OnePalette::blue()), OnePalette::blue()}));
        painter.setPen(Qt::NoPen);
    } else {
        // Off, the faint track alone would all but vanish (1.41:1 on a white card): its outline,
        // and the knob's, reach 3:1 against the card or the canvas.
        const QColor outline = AppearanceColors::resolve(KitControlStyle::outline());
        painter.setPen(QPen(outline, 1));
        painter.setBrush(AppearanceColors::resolve(AppearanceColors::primary(), 0.08));
        painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
        painter.setPen(QPen(outline, 1));
    }
    painter.setBrush(Qt::white);
    painter.drawEllipse(isChecked() ? knobRect : knobRect.adjusted(0.5, 0.5, -0.5, -0.5));
}
