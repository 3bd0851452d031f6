#pragma once

#include <QColor>
#include <QString>

namespace widget {

// The widget colours: opaque sRGB, the same in light and dark appearance.
namespace WidgetPalette {

// A colour from six hex digits ("F7F8F4"); black for anything else.
QColor fromHex(const QString& hex);

const QColor& background();
const QColor& warmBackground();
const QColor& text();
const QColor& blue();
const QColor& purple();
const QColor& orange();
const QColor& green();
const QColor& coral();
// Small text in coral's hue that keeps 4.5:1 on the widgets' backgrounds, as the main program's.
const QColor& coralText();

// Widgets are drawn in the light appearance on their light backgrounds: the secondary text
// style and the primary colour used by the bar track are those of the light appearance, the
// secondary text in a shade that keeps 4.5:1 on both backgrounds.
const QColor& secondaryText();
const QColor& primary();

} // namespace WidgetPalette
} // namespace widget
