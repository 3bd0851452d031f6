#pragma once

#include <QList>
#include <QString>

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

// The localised format of the key filled with the arguments in one pass.
QString formatArgs(const QString& key, const QList<FormatArg>& args);

template <typename... Args>
QString format(const QString& key, Args&&... args)
{
    return formatArgs(key, QList<FormatArg>{FormatArg(std::forward<Args>(args))...});
}

} // namespace L10n
