#include "Core/L10n.h"

// Placeholder lookup until the language tables exist: every text is its source string.
namespace L10n {

QString string(const QString& key)
{
    return key;
}

QString formatArgs(const QString& key, const QList<FormatArg>& args)
{
    QString result;
    qsizetype next = 0;
    for (qsizetype i = 0; i < key.size(); ++i) {
        if (key.at(i) == QLatin1Char('%') && i + 1 < key.size()) {
            const QChar c = key.at(i + 1);
            if (c == QLatin1Char('%')) {
                result += QLatin1Char('%');
                ++i;
                continue;
            }
            if ((c == QLatin1Char('@') || c == QLatin1Char('d')) && next < args.size()) {
                const auto& v = args.at(next++).value();
                if (const auto* text = std::get_if<QString>(&v))
                    result += *text;
                else if (const auto* n = std::get_if<std::int64_t>(&v))
                    result += QString::number(*n);
                else
                    result += QString::number(std::get<double>(v));
                ++i;
                continue;
            }
        }
        result += key.at(i);
    }
    return result;
}

} // namespace L10n
