#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// The value rules of freedesktop.org desktop entries, for the entries the program writes (its own
// and the widget program's autostart entries) and those it reads (installed applications, tools'
// entries, autostart entries). cmake/DesktopEntry.cmake writes the installed entries by the same
// rules and gives the same bytes.
namespace DesktopEntryCodec {

// A string value as written into an entry: backslash, newline, tab and carriage return escaped.
QString escapeValue(const QString& value);
// A string value as written resolved: \s, \n, \t, \r and \\. Any other backslash stays as it is
// written (\; only has a meaning in a list, see splitList()).
QString unescapeValue(QStringView written);
// A list value as written ("GNOME;KDE;") split into its elements, each resolved like a string
// value; "\;" is a semicolon within an element. The empty element after a final ";" is dropped.
QStringList splitList(QStringView written);

// One argument of an Exec line: an argument with a reserved character (or an empty one) is put in
// double quotes with ", `, $ and \ escaped; a per cent sign is doubled so that it is not read as
// a field code. The result still needs escapeValue() before it is written into an entry.
QString quoteExecArgument(const QString& argument);
// The arguments of an Exec value already resolved by unescapeValue(): split at spaces outside
// double quotes, the quoting removed, %% read as %. Field codes are left as they are written.
QStringList execArguments(const QString& exec);

// An entry template with its program filled in: "@MORROWDIAL_EXEC@" becomes the program as the
// first word of the Exec value, "@MORROWDIAL_TRYEXEC@" the program as the TryExec value (no
// command line, so only the string escapes apply).
QString fillTemplate(QString text, const QString& program);

} // namespace DesktopEntryCodec
