#pragma once

#include <QFont>

// The interface's faces. Sizes are logical pixels.
namespace UiFonts {

// The sans face that renders Chinese and Latin text, its Latin or its CJK family first as the
// interface language is English or Chinese now; windows are rebuilt when the language changes.
QFont sans(qreal pixelSize, QFont::Weight weight = QFont::Normal);
// A sans face whose digits all have the same width, for figures that change while shown.
QFont figures(qreal pixelSize, QFont::Weight weight = QFont::Normal);
// The monospaced face.
QFont mono(qreal pixelSize, QFont::Weight weight = QFont::Normal);

} // namespace UiFonts
