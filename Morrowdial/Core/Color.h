#pragma once

#include <QColor>
#include <QString>

namespace Color {

// An opaque sRGB colour from hexadecimal text such as "4C8DFF" (red, green, blue bytes).
// Punctuation and spaces around the digits are ignored and an optional "0x" is accepted;
// text without a readable hexadecimal number gives black. Never fails.
QColor fromHex(const QString& text);

} // namespace Color
