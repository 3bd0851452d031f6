#pragma once

#include "Core/Color.h"

#include <QColor>
#include <QImage>

#include <algorithm>

// The highest contrast any pixel of the icon reaches against the panel it is laid over.
inline double bestContrast(const QImage& icon, const QColor& panel)
{
    double best = 1;
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x)
            best = std::max(best, Color::contrastRatio(Color::composite(icon.pixelColor(x, y), panel), panel));
    return best;
}
