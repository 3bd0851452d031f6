#pragma once
#include "UI/Appearance.h"
#include "UI/OnePalette.h"

// Colours resolved in the appearance the application draws in now.
namespace AppearanceColors {
// The platform's primary text colour: black in the light appearance, white in the dark one.
inline ColorPair primary() { return {QColor(0, 0, 0), QColor(255, 255, 255)}; }
// An accent that reads the same in both appearances.
inline ColorPair fixed(const QColor& color) { return {color, color}; }

inline QColor withOpacity(QColor color, qreal opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

inline Appearance current() { return AppearanceManager::shared().current(); }
inline QColor resolve(const ColorPair& pair, qreal opacity = 1.0)
{
    return withOpacity(pair.resolve(current()), opacity);
}
} // namespace AppearanceColors
