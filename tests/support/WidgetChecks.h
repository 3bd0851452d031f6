#pragma once

#include "Core/Color.h"
#include "UI/FittedText.h"

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QRect>
#include <QStringList>
#include <QWidget>

#include <cstdlib>

// What a person sees of a widget tree: the texts of its shown labels and buttons, in tree order.
inline QStringList shownTexts(const QWidget* root)
{
    QStringList texts;
    for (const QWidget* widget : root->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(root))
            continue;
        if (const auto* label = qobject_cast<const QLabel*>(widget))
            texts << label->text();
        else if (const auto* fitted = qobject_cast<const FittedLabel*>(widget))
            texts << fitted->text();
        else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
            texts << button->text();
    }
    texts.removeAll(QString());
    return texts;
}

// The shown descendants of `root` that reach beyond its rectangle (shrunk by `inset`), where they
// are cut off. Each as "ClassName objectName".
inline QStringList cutOffChildren(const QWidget* root, int inset = 0)
{
    QStringList cut;
    const QRect area = root->rect().adjusted(inset, inset, -inset, -inset);
    for (const QWidget* widget : root->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(root) || widget->width() == 0 || widget->height() == 0)
            continue;
        const QRect inRoot(widget->mapTo(root, QPoint(0, 0)), widget->size());
        if (!area.contains(inRoot))
            cut << QStringLiteral("%1 %2").arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName());
    }
    return cut;
}

// The sum of the red, green and blue differences.
inline int colorDistance(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// The pixel of an image grabbed from a widget at a point in the widget's own coordinates.
inline QColor pixelAt(const QImage& image, const QPoint& point)
{
    return image.pixelColor((QPointF(point) * image.devicePixelRatio()).toPoint());
}

// The colour, within `rect` of an image grabbed from a widget (in the widget's coordinates), that
// stands out most against `background`: the core of a glyph drawn there.
inline QColor strongestPixel(const QImage& image, const QRect& rect, const QColor& background)
{
    QColor strongest = background;
    double best = 1;
    const QRect area = QRect((QPointF(rect.topLeft()) * image.devicePixelRatio()).toPoint(),
                             (QSizeF(rect.size()) * image.devicePixelRatio()).toSize())
                           .intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            const double contrast = Color::contrastRatio(pixel, background);
            if (contrast > best) {
                best = contrast;
                strongest = pixel;
            }
        }
    }
    return strongest;
}
