#pragma once
#include "UI/Appearance.h"

// The settings window's named colours until the shared card palette lands; same values.
namespace SettingsPalette {
inline const ColorPair canvas{QColor(0xF8, 0xF7, 0xF3), QColor(0x17, 0x18, 0x1C)};
inline const ColorPair sidebar{QColor(0xF0, 0xF4, 0xF0), QColor(0x20, 0x22, 0x28)};
inline const ColorPair card{QColor(0xFF, 0xFF, 0xFF), QColor(0x27, 0x2A, 0x31)};
inline const ColorPair text{QColor(0x18, 0x22, 0x2D), QColor(0xF5, 0xF6, 0xF7)};
inline const ColorPair muted{QColor(0x68, 0x74, 0x7F), QColor(0xA4, 0xAB, 0xB3)};
inline const ColorPair blue{QColor(0x4C, 0x8D, 0xFF), QColor(0x4C, 0x8D, 0xFF)};
inline const ColorPair mint{QColor(0x38, 0xB8, 0x87), QColor(0x38, 0xB8, 0x87)};
inline const ColorPair coral{QColor(0xFF, 0x6B, 0x5E), QColor(0xFF, 0x6B, 0x5E)};
inline const ColorPair lavender{QColor(0xA5, 0x6B, 0xEB), QColor(0xA5, 0x6B, 0xEB)};
// The platform's primary text colour: black in the light appearance, white in the dark one.
inline const ColorPair primary{QColor(0, 0, 0), QColor(255, 255, 255)};

inline Appearance current() { return AppearanceManager::shared().current(); }
inline QColor resolve(const ColorPair& pair) { return pair.resolve(current()); }
inline QColor resolve(const ColorPair& pair, qreal opacity)
{
    QColor c = pair.resolve(current());
    c.setAlphaF(float(c.alphaF() * opacity));
    return c;
}
} // namespace SettingsPalette
