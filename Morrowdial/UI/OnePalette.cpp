#include "UI/OnePalette.h"

#include "Core/Color.h"

#include <QHash>

#include <algorithm>
#include <cmath>

ColorPair colorPair(const QString& lightHex, const QString& darkHex)
{
    return ColorPair{Color::fromHex(lightHex), Color::fromHex(darkHex)};
}

namespace OnePalette {

// Function-local statics: created on first read, thread-safe, kept for the life of the process.
const ColorPair& canvas()
{
    static const ColorPair pair = colorPair(QStringLiteral("F8F7F3"), QStringLiteral("17181C"));
    return pair;
}

const ColorPair& sidebar()
{
    static const ColorPair pair = colorPair(QStringLiteral("F0F4F0"), QStringLiteral("202228"));
    return pair;
}

const ColorPair& card()
{
    static const ColorPair pair = colorPair(QStringLiteral("FFFFFF"), QStringLiteral("272A31"));
    return pair;
}

const ColorPair& text()
{
    static const ColorPair pair = colorPair(QStringLiteral("18222D"), QStringLiteral("F5F6F7"));
    return pair;
}

const ColorPair& muted()
{
    // Light: 68747F reads at 4.3:1 on the sidebar and 4.46:1 on the canvas; this shade keeps 4.5:1
    // on both, on the accents' faint tints and on the daily note's yellow wash.
    static const ColorPair pair = colorPair(QStringLiteral("56616C"), QStringLiteral("A4ABB3"));
    return pair;
}

const ColorPair& standardRed()
{
    static const ColorPair pair = colorPair(QStringLiteral("FF3B30"), QStringLiteral("FF453A"));
    return pair;
}

const ColorPair& standardOrange()
{
    static const ColorPair pair = colorPair(QStringLiteral("FF9500"), QStringLiteral("FF9F0A"));
    return pair;
}

const ColorPair& linkText()
{
    static const ColorPair pair = colorPair(QStringLiteral("1F5FCC"), QStringLiteral("7DAEFF"));
    return pair;
}

const ColorPair& redText()
{
    static const ColorPair pair = colorPair(QStringLiteral("C42B1C"), QStringLiteral("FF8A80"));
    return pair;
}

const ColorPair& coralText()
{
    static const ColorPair pair = colorPair(QStringLiteral("B2372B"), QStringLiteral("FF8A7E"));
    return pair;
}

const ColorPair& mintText()
{
    static const ColorPair pair = colorPair(QStringLiteral("1C7050"), QStringLiteral("45C493"));
    return pair;
}

const ColorPair& lavenderText()
{
    static const ColorPair pair = colorPair(QStringLiteral("7A42C6"), QStringLiteral("BC91F0"));
    return pair;
}

const QColor& coral()
{
    static const QColor color = Color::fromHex(QStringLiteral("FF6B5E"));
    return color;
}

const QColor& yellow()
{
    static const QColor color = Color::fromHex(QStringLiteral("F7D774"));
    return color;
}

const QColor& blue()
{
    static const QColor color = Color::fromHex(QStringLiteral("4C8DFF"));
    return color;
}

const QColor& lavender()
{
    static const QColor color = Color::fromHex(QStringLiteral("A56BEB"));
    return color;
}

const QColor& mint()
{
    static const QColor color = Color::fromHex(QStringLiteral("38B887"));
    return color;
}

QColor agentTint(int position)
{
    switch ((position < 0 ? 0 : position) % 4) {
    case 0:
        return blue();
    case 1:
        return coral();
    case 2:
        return lavender();
    default:
        return mint();
    }
}

namespace {

QColor blend(const QColor& over, const QColor& under, qreal amount)
{
    const auto channel = [amount](int a, int b) { return int(std::lround(b + (a - b) * amount)); };
    return QColor(channel(over.red(), under.red()), channel(over.green(), under.green()),
                  channel(over.blue(), under.blue()));
}

QColor opaque(const QColor& color)
{
    return QColor(color.red(), color.green(), color.blue());
}

// The least contrast of `text` on the appearance's surfaces and on `accent`'s faint tint over them.
double leastContrast(const QColor& text, const QColor& accent, Appearance appearance)
{
    double least = 21;
    for (const ColorPair* surface : {&canvas(), &sidebar(), &card()}) {
        const QColor under = surface->resolve(appearance);
        least = std::min({least, Color::contrastRatio(text, under), Color::contrastRatio(text, blend(accent, under, 0.12))});
    }
    return least;
}

// A little above 4.5:1, so that rounding on the way to the screen never takes a shade below it.
constexpr double kReadable = 4.6;

// The accent's own hue, darker for the light appearance and lighter for the dark one, in small
// steps until it keeps 4.5:1 on every surface.
QColor readableShade(const QColor& accent, Appearance appearance)
{
    const QColor toward = appearance == Appearance::Dark ? QColor(Qt::white) : QColor(Qt::black);
    QColor shade = opaque(accent);
    for (int step = 1; step <= 50 && leastContrast(shade, accent, appearance) < kReadable; ++step)
        shade = blend(toward, opaque(accent), step / 50.0);
    return shade;
}

// The shades searched for colours outside the palette, by the opaque colour they were searched
// for. Buttons, chips and guides ask again on every paint with a tint fixed when they were made;
// the search costs up to 50 steps of luminance sums. The widgets paint on the GUI thread; each
// thread has its own table all the same, so none is ever shared. Tints are few: a table that
// somehow fills up is emptied and starts again.
template <typename Result, typename Search>
Result remembered(QHash<QRgb, Result>& table, const QColor& color, Search search)
{
    const QRgb key = color.rgb();
    const auto found = table.constFind(key);
    if (found != table.constEnd())
        return *found;
    if (table.size() >= 256)
        table.clear();
    const Result result = search();
    table.insert(key, result);
    return result;
}

} // namespace

ColorPair textShade(const QColor& accent)
{
    const QColor color = opaque(accent);
    if (color == blue())
        return linkText();
    if (color == coral())
        return coralText();
    if (color == mint())
        return mintText();
    if (color == lavender())
        return lavenderText();
    thread_local QHash<QRgb, ColorPair> shades;
    return remembered(shades, color, [&color] {
        return ColorPair{readableShade(color, Appearance::Light), readableShade(color, Appearance::Dark)};
    });
}

QColor labelFill(const QColor& accent)
{
    const QColor color = opaque(accent);
    if (color == blue())
        return QColor(0x2F, 0x6F, 0xDB);
    if (color == coral())
        return QColor(0xC8, 0x45, 0x3A);
    if (color == mint())
        return QColor(0x23, 0x7A, 0x5A);
    if (color == lavender())
        return QColor(0x84, 0x50, 0xC8);
    thread_local QHash<QRgb, QColor> fills;
    return remembered(fills, color, [&color] {
        QColor fill = color;
        for (int step = 1; step <= 50 && Color::contrastRatio(QColor(Qt::white), fill) < kReadable; ++step)
            fill = blend(QColor(Qt::black), color, step / 50.0);
        return fill;
    });
}

QPalette applicationPalette(Appearance appearance)
{
    const bool dark = appearance == Appearance::Dark;
    const QColor window = canvas().resolve(appearance);
    const QColor surface = card().resolve(appearance);
    const QColor ink = text().resolve(appearance);
    const QColor link = linkText().resolve(appearance);
    const QColor visited = dark ? QColor(0xC3, 0x9D, 0xF4) : QColor(0x73, 0x3A, 0xC0);
    const QColor secondary = muted().resolve(appearance);
    const QColor highlight = labelFill(blue());

    QPalette palette;
    const auto set = [&palette](QPalette::ColorRole role, const QColor& color) {
        palette.setColor(QPalette::Active, role, color);
        palette.setColor(QPalette::Inactive, role, color);
        palette.setColor(QPalette::Disabled, role, color);
    };
    set(QPalette::Window, window);
    set(QPalette::WindowText, ink);
    set(QPalette::Base, surface);
    set(QPalette::AlternateBase, sidebar().resolve(appearance));
    set(QPalette::Text, ink);
    set(QPalette::PlaceholderText, secondary);
    set(QPalette::Button, surface);
    set(QPalette::ButtonText, ink);
    set(QPalette::BrightText, redText().resolve(appearance));
    set(QPalette::ToolTipBase, surface);
    set(QPalette::ToolTipText, ink);
    set(QPalette::Highlight, highlight);
    set(QPalette::HighlightedText, QColor(Qt::white));
    set(QPalette::Link, link);
    set(QPalette::LinkVisited, visited);
    // The bevel shades Fusion draws frames, handles and grooves with, between surface and ink.
    set(QPalette::Light, dark ? blend(ink, surface, 0.16) : QColor(Qt::white));
    set(QPalette::Midlight, blend(ink, surface, dark ? 0.10 : 0.06));
    set(QPalette::Mid, blend(ink, surface, dark ? 0.28 : 0.22));
    set(QPalette::Dark, blend(ink, surface, dark ? 0.45 : 0.40));
    set(QPalette::Shadow, dark ? QColor(0, 0, 0) : blend(ink, surface, 0.60));

    const QColor disabledText = blend(ink, window, 0.45);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, blend(highlight, window, 0.45));
    return palette;
}

} // namespace OnePalette
