#pragma once

#include "UI/Appearance.h"

#include <QColor>
#include <QPalette>
#include <QString>

// A pair of six-digit hex texts, light first: the colour resolves anew in every appearance.
ColorPair colorPair(const QString& lightHex, const QString& darkHex);

// The application's named colours. The five surfaces and text colours follow the appearance;
// the five accents are the same in both.
namespace OnePalette {

const ColorPair& canvas();
const ColorPair& sidebar();
const ColorPair& card();
const ColorPair& text();
const ColorPair& muted();

const QColor& coral();
const QColor& yellow();
const QColor& blue();
const QColor& lavender();
const QColor& mint();

// The accent of an agent from its position in the agents' declared order: blue, coral,
// lavender, mint, and round again. A negative position counts as 0.
QColor agentTint(int position);

// `base` with the window, text, button, field and tooltip roles in this palette's colours, for a
// window whose controls without colours of their own take the appearance from it.
QPalette windowColors(QPalette base, Appearance appearance);

} // namespace OnePalette
