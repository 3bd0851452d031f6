#include "UI/OnePalette.h"

#include "Core/Color.h"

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
    static const ColorPair pair = colorPair(QStringLiteral("68747F"), QStringLiteral("A4ABB3"));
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

QPalette windowColors(QPalette base, Appearance appearance)
{
    const QColor textColor = text().resolve(appearance);
    const QColor cardColor = card().resolve(appearance);
    base.setColor(QPalette::Window, canvas().resolve(appearance));
    base.setColor(QPalette::WindowText, textColor);
    base.setColor(QPalette::Button, cardColor);
    base.setColor(QPalette::ButtonText, textColor);
    base.setColor(QPalette::Base, cardColor);
    base.setColor(QPalette::Text, textColor);
    base.setColor(QPalette::ToolTipBase, cardColor);
    base.setColor(QPalette::ToolTipText, textColor);
    return base;
}

} // namespace OnePalette
