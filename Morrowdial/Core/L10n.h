#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <type_traits>
#include <variant>

// Text lookup by Simplified Chinese source string, in the chosen interface language.
namespace L10n {

// One argument of a format: a text for "%@", an integer for "%d"/"%ld"/"%lld", a number for
// "%f"/"%.1f" and the like.
class FormatArg {
public:
    FormatArg(const QString& text) : m_value(text) {}
    FormatArg(const char* text) : m_value(QString::fromUtf8(text)) {}
    template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    FormatArg(T number) : m_value(static_cast<std::int64_t>(number)) {}
    FormatArg(double number) : m_value(number) {}
    FormatArg(float number) : m_value(double(number)) {}

    const std::variant<QString, std::int64_t, double>& value() const { return m_value; }

private:
    std::variant<QString, std::int64_t, double> m_value;
};

// The localised text of the key, or the key itself when the table lacks it.
QString string(const QString& key);

// The localised format of the key filled with the arguments in one pass. A table entry may give a
// singular and a plural form; the format's last integer argument chooses between them.
QString formatArgs(const QString& key, const QList<FormatArg>& args);

template <typename... Args>
QString format(const QString& key, Args&&... args)
{
    return formatArgs(key, QList<FormatArg>{FormatArg(std::forward<Args>(args))...});
}

// Fills a printf-style pattern without looking it up: "%@", "%d", "%i", "%u" (with the length
// modifiers "l", "ll", "q", "h", "z"), "%f" with flags, width and precision ("%.2d", "%.1f"),
// positional "%1$@" and "%%". Numbers never follow the process locale: "%.1fK" of 1250 / 1000.0
// gives "1.2K" everywhere. A placeholder without an argument stays as it is written; text an
// argument brings in is never read as a placeholder.
QString fillArgs(const QString& pattern, const QList<FormatArg>& args);

template <typename... Args>
QString fill(const QString& pattern, Args&&... args)
{
    return fillArgs(pattern, QList<FormatArg>{FormatArg(std::forward<Args>(args))...});
}

// The table language ("en" or "zh-Hans") that lookups use now.
QString tableLanguage();

// The table language for the desktop's preferred languages, in order of preference: the first
// Chinese or English entry decides; English when there is none.
QString systemTableLanguage(const QStringList& uiLanguages);

} // namespace L10n
