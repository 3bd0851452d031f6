#include "Core/ListFormatter.h"

#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"

#include <QLocale>
#include <QRegularExpression>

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
    const QLocale locale = selectedLocale();
    QString joined = locale.createSeparatedList(names);
    if (joined.isEmpty())
        return names.join(QStringLiteral(", "));
    // Chinese joins the last two with "和" and no spaces; the interface keeps a space between Han
    // text and a Latin name, as in "尚未选择 %@ 日志文件夹": "Codex 和 Claude Code".
    if (locale.language() == QLocale::Chinese) {
        // Han letters only: "、" counts as Han script too, and takes no space.
        static const QRegularExpression hanThenLatin(QStringLiteral("((?=\\p{Han})\\p{L})(?=[A-Za-z0-9])"));
        static const QRegularExpression latinThenHan(QStringLiteral("([A-Za-z0-9])(?=(?=\\p{Han})\\p{L})"));
        joined.replace(hanThenLatin, QStringLiteral("\\1 "));
        joined.replace(latinThenHan, QStringLiteral("\\1 "));
    }
    return joined;
}

} // namespace ListFormatter
