#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

namespace widget {

// The widget program's interface language: the one the main program mirrors into the group
// suite under "settings.appLanguage" ("system", "zh-Hans" or "en"). Every call reads the suite
// anew, so a language change shows at the next build of a widget, unless a ReadOnce holds it.
namespace WidgetLanguage {

// While one lives, the calls below on its thread take the stored language it read when made, so
// that everything one paint draws, texts and faces alike, is in one language, and the suite is
// read once for it instead of at every lookup.
class ReadOnce {
public:
    ReadOnce();
    ~ReadOnce();
    ReadOnce(const ReadOnce&) = delete;
    ReadOnce& operator=(const ReadOnce&) = delete;

private:
    QString m_value;
    const QString* m_outer;
};

// Which of the program's tables a lookup uses. The Chinese source strings are the keys, so the
// Chinese table is the keys themselves.
enum class Table { SimplifiedChinese, English };

// The stored language, "zh-Hans" when the suite or the key is missing.
QString rawValue();

// The table for a stored language: "zh-Hans" and "en" name their own; anything else ("system"
// included) follows the first of the user's preferred languages the program has a table for,
// else English, as the main program does.
Table tableFor(const QString& rawValue, const QStringList& preferredLanguages);
// The locale for a stored language: "zh-Hans", "en", else the user's current locale.
QLocale localeFor(const QString& rawValue);

// The table of the stored language on this desktop.
Table table();
// The key's text in the stored language; the key itself when the table lacks it.
QString string(const QString& key);
QString string(const QString& key, Table table);
// The looked-up format filled in order ("%@" takes a text, "%%" is a percent sign).
QString format(const QString& key, const QStringList& args);
QLocale locale();

} // namespace WidgetLanguage
} // namespace widget
