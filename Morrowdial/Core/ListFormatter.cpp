#include "Core/ListFormatter.h"

#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"

#include <QLocale>

namespace ListFormatter {
namespace {

// The locale of the chosen language, read anew on every call as the language can change at any
// time. Unknown values count as Simplified Chinese, as in the text lookup.
QLocale selectedLocale()
{
    const QString language
        = UserDefaults::standard().string(SettingsKeys::appLanguage).value_or(SettingsKeys::defaultAppLanguage);
    if (language == QLatin1String("system"))
        return QLocale::system();
    if (language == QLatin1String("en"))
        return QLocale(QLocale::English);
    return QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
}

} // namespace

QString localized(const QStringList& names)
{
    if (names.isEmpty())
        return {};
    if (names.size() == 1)
        return names.front();
    const QString joined = selectedLocale().createSeparatedList(names);
    return joined.isEmpty() ? names.join(QStringLiteral(", ")) : joined;
}

} // namespace ListFormatter
