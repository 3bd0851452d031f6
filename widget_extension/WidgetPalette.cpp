#include "WidgetPalette.h"

namespace widget::WidgetPalette {

QColor fromHex(const QString& hex)
{
    bool ok = false;
    const quint64 value = hex.size() == 6 ? hex.toULongLong(&ok, 16) : 0;
    if (!ok)
        return QColor(0, 0, 0);
    return QColor::fromRgbF(float(double((value >> 16) & 0xFF) / 255.0), float(double((value >> 8) & 0xFF) / 255.0),
        float(double(value & 0xFF) / 255.0), 1.0f);
}

#define WIDGET_COLOUR(name, hex)                                   \
    const QColor& name()                                           \
    {                                                              \
        static const QColor colour = fromHex(QStringLiteral(hex)); \
        return colour;                                             \
    }

WIDGET_COLOUR(background, "F7F8F4")
WIDGET_COLOUR(warmBackground, "FFF7E8")
WIDGET_COLOUR(text, "18222D")
WIDGET_COLOUR(blue, "4C8DFF")
WIDGET_COLOUR(purple, "A56BEB")
WIDGET_COLOUR(orange, "FF9A52")
WIDGET_COLOUR(green, "38B887")
WIDGET_COLOUR(coral, "FF6B5E")
WIDGET_COLOUR(coralText, "B2372B")

#undef WIDGET_COLOUR

const QColor& secondaryText()
{
    // The light appearance's secondary label (3C3C43 at 60 %) reads at 3.35:1 on both backgrounds,
    // and at 9 px its strokes come out lighter still. The main program's muted text keeps 5.9:1.
    static const QColor colour = fromHex(QStringLiteral("56616C"));
    return colour;
}

const QColor& primary()
{
    static const QColor colour(0, 0, 0);
    return colour;
}

} // namespace widget::WidgetPalette
