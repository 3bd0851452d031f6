#pragma once

#include "Core/Color.h"
#include "support/WidgetChecks.h"

#include <QAbstractButton>
#include <QHash>
#include <QImage>
#include <QWidget>

#include <algorithm>
#include <string>

// A button as drawn on its page: its text against its fill, and its fill against what it stands
// on, each taken from the picture.
struct ButtonReading {
    double textOnFill = 1;
    double fillOnSurface = 1;
    QColor text, fill, surface;
};

inline ButtonReading readButton(QWidget* window, const QAbstractButton* button)
{
    const QRect area(button->mapTo(window, QPoint(0, 0)) - QPoint(4, 4), button->size() + QSize(8, 8));
    const QImage image = window->grab(area).toImage();
    const qreal scale = image.devicePixelRatio();
    // Inside the button's edge (a border, rounded corners), in the picture's own pixels.
    const QRect face = QRect(QPoint(4, 4), button->size()).adjusted(3, 3, -3, -3);
    const QRect pixels((QPointF(face.topLeft()) * scale).toPoint(), (QSizeF(face.size()) * scale).toSize());
    QHash<QRgb, int> counts;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            ++counts[image.pixel(x, y)];
    ButtonReading reading;
    reading.fill = QColor::fromRgb(std::max_element(counts.cbegin(), counts.cend()).key());
    // Beside the button, halfway down.
    reading.surface = pixelAt(image, QPoint(1, button->height() / 2 + 4));
    reading.text = strongestPixel(image, face, reading.fill);
    reading.textOnFill = Color::contrastRatio(reading.text, reading.fill);
    reading.fillOnSurface = Color::contrastRatio(reading.fill, reading.surface);
    return reading;
}

inline std::string describe(const ButtonReading& r)
{
    return (r.text.name() + QStringLiteral(" on ") + r.fill.name() + QStringLiteral(" on ") + r.surface.name()).toStdString()
        + " (" + std::to_string(r.textOnFill) + ", " + std::to_string(r.fillOnSurface) + ")";
}

