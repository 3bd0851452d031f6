#include "UI/OnePalette.h"

#include "Core/Color.h"

#include <gtest/gtest.h>

TEST(OnePalette, SurfacesFollowTheAppearance)
{
    struct Case {
        const char* name;
        const ColorPair& pair;
        QRgb light;
        QRgb dark;
    } cases[] = {
        {"canvas", OnePalette::canvas(), 0xF8F7F3, 0x17181C},
        {"sidebar", OnePalette::sidebar(), 0xF0F4F0, 0x202228},
        {"card", OnePalette::card(), 0xFFFFFF, 0x272A31},
        {"text", OnePalette::text(), 0x18222D, 0xF5F6F7},
        {"muted", OnePalette::muted(), 0x56616C, 0xA4ABB3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.pair.resolve(Appearance::Light), QColor::fromRgb(c.light)) << c.name;
        EXPECT_EQ(c.pair.resolve(Appearance::Dark), QColor::fromRgb(c.dark)) << c.name;
        EXPECT_EQ(c.pair.resolve(Appearance::Dark).alpha(), 255) << c.name;
    }
}

TEST(OnePalette, AccentsAreOpaqueAndTheSameInBothAppearances)
{
    EXPECT_EQ(OnePalette::coral(), QColor(0xFF, 0x6B, 0x5E));
    EXPECT_EQ(OnePalette::yellow(), QColor(0xF7, 0xD7, 0x74));
    EXPECT_EQ(OnePalette::blue(), QColor(0x4C, 0x8D, 0xFF));
    EXPECT_EQ(OnePalette::lavender(), QColor(0xA5, 0x6B, 0xEB));
    EXPECT_EQ(OnePalette::mint(), QColor(0x38, 0xB8, 0x87));
    // Read twice, the same object: made once and kept.
    EXPECT_EQ(&OnePalette::mint(), &OnePalette::mint());
}

TEST(OnePalette, ColorPairScansTheHexTexts)
{
    const ColorPair pair = colorPair(QStringLiteral("FF6B5E"), QStringLiteral("zz"));
    EXPECT_EQ(pair.resolve(Appearance::Light), QColor(0xFF, 0x6B, 0x5E));
    EXPECT_EQ(pair.resolve(Appearance::Dark), QColor(0, 0, 0));
}

TEST(OnePalette, AgentTintByDeclaredPosition)
{
    // codex, claude, qwenOffice, workBuddy, opencode, hermes, openclaw, pi
    const QColor expected[] = {OnePalette::blue(), OnePalette::coral(), OnePalette::lavender(), OnePalette::mint(),
                               OnePalette::blue(), OnePalette::coral(), OnePalette::lavender(), OnePalette::mint()};
    for (int position = 0; position < 8; ++position)
        EXPECT_EQ(OnePalette::agentTint(position), expected[position]) << position;
    EXPECT_EQ(OnePalette::agentTint(7), OnePalette::agentTint(3)); // pi shares workBuddy's mint
    EXPECT_EQ(OnePalette::agentTint(-3), OnePalette::blue());
}

// Every accent, the palette's and the others the cards use (the disk's orange, the cards' teal),
// has a text shade that keeps 4.5:1 on the canvas, the sidebar and cards and on its own faint
// tint over them, in both appearances; and a label fill on which white keeps 4.5:1.
TEST(OnePalette, EveryAccentHasAReadableTextShadeAndLabelFill)
{
    const QColor accents[] = {OnePalette::coral(), OnePalette::blue(), OnePalette::mint(), OnePalette::lavender(),
                              OnePalette::yellow(), QColor(0xFF, 0x9A, 0x52), QColor(0x28, 0xA8, 0xB8), QColor(0x57, 0xA6, 0xC8),
                              QColor(0x76, 0x68, 0xE8)};
    for (const QColor& accent : accents) {
        SCOPED_TRACE(accent.name().toStdString());
        for (Appearance appearance : {Appearance::Light, Appearance::Dark}) {
            const QColor text = OnePalette::textShade(accent).resolve(appearance);
            for (const ColorPair* surface : {&OnePalette::canvas(), &OnePalette::sidebar(), &OnePalette::card()}) {
                const QColor under = surface->resolve(appearance);
                QColor wash = accent;
                wash.setAlphaF(0.12f);
                EXPECT_GE(Color::contrastRatio(text, under), 4.5) << text.name().toStdString() << " on " << under.name().toStdString();
                EXPECT_GE(Color::contrastRatio(text, Color::composite(wash, under)), 4.5) << text.name().toStdString();
            }
        }
        EXPECT_GE(Color::contrastRatio(Qt::white, OnePalette::labelFill(accent)), 4.5) << OnePalette::labelFill(accent).name().toStdString();
    }
    // The blue's text is the link colour, so links and blue labels are one colour.
    EXPECT_EQ(OnePalette::textShade(OnePalette::blue()), OnePalette::linkText());
}

// A colour outside the palette gets the same shades however often and in whatever order it is
// asked for, and whatever its alpha: the shades are the colour's own, never another colour's.
TEST(OnePalette, ShadesOfOtherColoursStayTheirOwnWhenAskedAgain)
{
    struct Case {
        QColor accent;
        QColor lightText;
        QColor darkText;
        QColor fill;
    } cases[] = {
        {QColor(0xFF, 0x9A, 0x52), QColor(0x94, 0x59, 0x30), QColor(0xFF, 0x9A, 0x52), QColor(0xA3, 0x63, 0x34)},
        {QColor(0x28, 0xA8, 0xB8), QColor(0x1A, 0x6F, 0x79), QColor(0x39, 0xAF, 0xBE), QColor(0x1E, 0x80, 0x8C)},
        {QColor(0x76, 0x68, 0xE8), QColor(0x61, 0x55, 0xBE), QColor(0x9C, 0x92, 0xEE), QColor(0x6F, 0x62, 0xDA)},
    };
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            for (qreal alpha : {1.0, 0.4}) {
                QColor accent = c.accent;
                accent.setAlphaF(float(alpha));
                SCOPED_TRACE(accent.name(QColor::HexArgb).toStdString());
                EXPECT_EQ(OnePalette::textShade(accent), (ColorPair{c.lightText, c.darkText}));
                EXPECT_EQ(OnePalette::labelFill(accent), c.fill);
            }
        }
    }
}
