#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Reads back desktop entries the way a desktop-entry reader does. Written apart from the
// program's own writer and reader so that each is checked against the rules, not against itself.

// A string value with its escapes resolved (\s, \n, \t, \r, \\).
inline QString unescapeValue(const QString& escaped)
{
    QString value;
    for (qsizetype i = 0; i < escaped.size(); ++i) {
        if (escaped[i] == QLatin1Char('\\') && i + 1 < escaped.size()) {
            const QChar next = escaped[++i];
            value += next == QLatin1Char('n') ? QChar(u'\n') : next == QLatin1Char('t') ? QChar(u'\t')
                   : next == QLatin1Char('r') ? QChar(u'\r') : next == QLatin1Char('s') ? QChar(u' ') : next;
        } else {
            value += escaped[i];
        }
    }
    return value;
}

// The arguments of an Exec value: string escapes first, then the quoting of arguments, then %%
// to %.
inline QStringList parseExec(const QString& escaped)
{
    const QString value = unescapeValue(escaped);
    QStringList args;
    QString current;
    bool quoted = false, any = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < value.size()) {
                current += value[++i];
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                current += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = any = true;
        } else if (c == QLatin1Char(' ')) {
            if (any || !current.isEmpty())
                args << current;
            current.clear();
            any = false;
        } else {
            current += c;
        }
    }
    if (any || !current.isEmpty())
        args << current;
    for (QString& arg : args)
        arg.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return args;
}

// The Exec value as it stands in the entry, escapes and all.
inline QString execLine(const QByteArray& entry)
{
    for (const QByteArray& line : entry.split('\n'))
        if (line.startsWith("Exec="))
            return QString::fromUtf8(line.mid(5));
    return {};
}

// A plain string value (TryExec, say) as a reader gets it: the string escapes resolved.
inline QString entryValue(const QByteArray& entry, const QByteArray& key)
{
    for (const QByteArray& line : entry.split('\n'))
        if (line.startsWith(key + '='))
            return unescapeValue(QString::fromUtf8(line.mid(key.size() + 1)));
    return {};
}
