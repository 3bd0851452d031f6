#pragma once

#include <QString>
#include <QStringList>

// Joins agent names into one text in the locale of the chosen interface language.
namespace ListFormatter {

// Empty list: the empty text; one name: unchanged; more: a list in the language's own form
// ("A and B", "A、B 和 C", with a space between Han text and a Latin name).
QString localized(const QStringList& names);

} // namespace ListFormatter
