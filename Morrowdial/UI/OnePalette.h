#pragma once

#include "UI/Appearance.h"

#include <QColor>
#include <QPalette>
#include <QString>

// A pair of six-digit hex texts, light first: the colour resolves anew in every appearance.
ColorPair colorPair(const QString& lightHex, const QString& darkHex);

// The application's named colours. The five surfaces and text colours and the two standard
// attention colours follow the appearance; the five accents are the same in both.
namespace OnePalette {

const ColorPair& canvas();
const ColorPair& sidebar();
const ColorPair& card();
const ColorPair& text();
const ColorPair& muted();

// The desktop's standard red and orange, which say that a value needs attention (red the more
// urgent); each a shade lighter in the dark appearance.
const ColorPair& standardRed();
const ColorPair& standardOrange();

// The accents are made for large marks; text in them needs darker shades on light surfaces and
// lighter ones on dark surfaces. These keep 4.5:1 on the canvas, the sidebar and cards, and on an
// accent's faint tint over them (a tinted button or tile): links (the blue's text), the standard
// red where a text says something needs attention or marks a day off, and the texts of the coral,
// mint and lavender accents.
const ColorPair& linkText();
const ColorPair& redText();
const ColorPair& coralText();
const ColorPair& mintText();
const ColorPair& lavenderText();

const QColor& coral();
const QColor& yellow();
const QColor& blue();
const QColor& lavender();
const QColor& mint();

// The text colour for what an accent marks: the shades above for the palette's accents, and for
// any other colour a shade of its hue that keeps 4.5:1 on the same surfaces.
ColorPair textShade(const QColor& accent);

// The fill behind a white label in an accent's hue, the same in both appearances: a deeper shade
// of the accent on which white keeps 4.5:1 (white on the accents themselves reads at about 3:1).
QColor labelFill(const QColor& accent);

// The accent of an agent from its position in the agents' declared order: blue, coral,
// lavender, mint, and round again. A negative position counts as 0.
QColor agentTint(int position);

// The palette every standard control draws with (combo boxes, push buttons, scroll bars, menus,
// dialogs) in one appearance: the surfaces and texts above, links and secondary text dark or
// light enough to read on every surface, and muted colours for disabled controls.
QPalette applicationPalette(Appearance appearance);

} // namespace OnePalette
