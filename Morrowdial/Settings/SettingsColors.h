#pragma once
#include "UI/Appearance.h"
#include "UI/OnePalette.h"

// Colours of the settings window resolved in the appearance it is drawn in now.
namespace SettingsColors {
// The platform's primary text colour: black in the light appearance, white in the dark one.
inline ColorPair primary() { return {QColor(0, 0, 0), QColor(255, 255, 255)}; }
// An accent that reads the same in both appearances.
inline ColorPair fixed(const QColor& color) { return {color, color}; }

inline Appearance current() { return AppearanceManager::shared().current(); }
inline QColor resolve(const ColorPair& pair, qreal opacity = 1.0)
{
    QColor c = pair.resolve(current());
    c.setAlphaF(float(c.alphaF() * opacity));
    return c;
}
} // namespace SettingsColors
