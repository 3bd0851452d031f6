#pragma once

#include <QChar>
#include <QString>

// Chinese text wrapped where a phrase allows. A line breaker may break Han text between any two
// characters, and so splits words across lines ("…统 / 计数字…"); a person breaks such text where
// a phrase ends: after its punctuation, at a space, or where Latin text begins or ends.
namespace PhraseWrap {

// The word joiner that joined() puts in.
inline constexpr QChar joiner{0x2060};

// `text` with a word joiner (U+2060, which draws nothing and takes no room) between every two Han
// characters, for a layout that wraps at word boundaries, or anywhere where a word is wider than
// the line: a run of Han characters then breaks only when it is wider than a whole line.
QString joined(const QString& text);

} // namespace PhraseWrap
