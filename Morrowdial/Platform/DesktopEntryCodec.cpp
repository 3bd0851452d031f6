#include "Platform/DesktopEntryCodec.h"

namespace {

bool isReserved(QChar c)
{
    // The characters that desktop entries reserve in an Exec argument.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    return reserved.contains(c);
}

// The character an escape stands for in a string value; none for a backslash kept as written.
QChar escaped(QChar c)
{
    switch (c.unicode()) {
    case 's': return QChar(u' ');
    case 'n': return QChar(u'\n');
    case 't': return QChar(u'\t');
    case 'r': return QChar(u'\r');
    case '\\': return QChar(u'\\');
    default: return {};
    }
}

} // namespace

namespace DesktopEntryCodec {

QString escapeValue(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (QChar c : value) {
        switch (c.unicode()) {
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        default: out += c;
        }
    }
    return out;
}

QString unescapeValue(QStringView written)
{
    QString out;
    out.reserve(written.size());
    for (qsizetype i = 0; i < written.size(); ++i) {
        const QChar resolved = written[i] == QLatin1Char('\\') && i + 1 < written.size() ? escaped(written[i + 1]) : QChar();
        if (resolved.isNull()) {
            out += written[i];
            continue;
        }
        out += resolved;
        ++i;
    }
    return out;
}

QStringList splitList(QStringView written)
{
    QStringList elements;
    QString element;
    for (qsizetype i = 0; i < written.size(); ++i) {
        const QChar c = written[i];
        if (c == QLatin1Char(';')) {
            elements << element;
            element.clear();
        } else if (c == QLatin1Char('\\') && i + 1 < written.size()) {
            const QChar next = written[++i];
            const QChar resolved = next == QLatin1Char(';') ? next : escaped(next);
            if (resolved.isNull())
                element += c;
            element += resolved.isNull() ? next : resolved;
        } else {
            element += c;
        }
    }
    if (!element.isEmpty())
        elements << element;
    return elements;
}

QString quoteExecArgument(const QString& argument)
{
    bool quote = argument.isEmpty();
    for (QChar c : argument)
        quote = quote || isReserved(c);
    QString out;
    if (quote)
        out += QLatin1Char('"');
    for (QChar c : argument) {
        if (quote && (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\')))
            out += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            out += QLatin1Char('%');
        out += c;
    }
    if (quote)
        out += QLatin1Char('"');
    return out;
}

QStringList execArguments(const QString& exec)
{
    QStringList arguments;
    QString current;
    // A pair of quotes makes an argument, an empty one too.
    bool quoted = false;
    bool started = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted && c == QLatin1Char('\\') && i + 1 < exec.size()) {
            current += exec[++i];
        } else if (c == QLatin1Char('"')) {
            quoted = !quoted;
            started = true;
        } else if (!quoted && c == QLatin1Char(' ')) {
            if (started || !current.isEmpty())
                arguments << current;
            current.clear();
            started = false;
        } else {
            current += c;
        }
    }
    if (started || !current.isEmpty())
        arguments << current;
    for (QString& argument : arguments)
        argument.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return arguments;
}

QString fillTemplate(QString text, const QString& program)
{
    text.replace(QStringLiteral("@MORROWDIAL_EXEC@"), escapeValue(quoteExecArgument(program)));
    text.replace(QStringLiteral("@MORROWDIAL_TRYEXEC@"), escapeValue(program));
    return text;
}

} // namespace DesktopEntryCodec
