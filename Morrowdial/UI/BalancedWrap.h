#pragma once

#include <QFont>
#include <QString>

class QLabel;

// Text of several lines wrapped to lines of even length. Wrapped at the whole width a label has,
// a description's last line may hold a lone word or two ("next.", "量。"); wrapped at the
// narrowest width that still gives as many lines, its lines come out alike, as a person sets a
// short paragraph.
namespace BalancedWrap {

// How many lines `text` takes wrapped at word boundaries to `width`, as a label wraps it; Han
// text may break between any two characters.
int lines(const QString& text, const QFont& font, int width);

// The narrowest width, at most `width`, over which `text` wraps into as many lines as over
// `width`; `width` itself for text of one line.
int width(const QString& text, const QFont& font, int width);

// Has a word-wrapping label of plain text draw its text over the balanced width of its contents
// (on the side its alignment puts it), whenever all of its lines fit its height: a label cut
// after some lines keeps its own wrap, so that it shows no less. Its size and line count stay
// those of its own wrap. Lasts as long as the label; harmless when repeated.
void apply(QLabel* label);

// The width `label` wraps its text to now: the balanced one where apply() balances it, else
// that of its contents.
int wrapWidth(const QLabel* label);

} // namespace BalancedWrap
