#pragma once

#include <QColor>
#include <QString>

namespace Color {

// An opaque sRGB colour from hexadecimal text such as "4C8DFF" (red, green, blue bytes).
// Punctuation and spaces around the digits are ignored and an optional "0x" is accepted;
// text without a readable hexadecimal number gives black. Never fails.
QColor fromHex(const QString& text);

// The relative luminance of the colour's red, green and blue (alpha ignored): 0 for black, 1 for
// white, as the usual contrast guidelines define it.
double relativeLuminance(const QColor& color);

// How far apart two opaque colours read: (lighter + 0.05) / (darker + 0.05), from 1 to 21.
double contrastRatio(const QColor& a, const QColor& b);

// `color` laid over `background` with its alpha.
QColor composite(const QColor& color, const QColor& background);

} // namespace Color
