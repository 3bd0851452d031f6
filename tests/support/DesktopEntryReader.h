#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Reads back the Exec line the way a desktop-entry reader does: string escapes first, then the
// quoting of arguments, then %% to %. Written apart from the program's own writer and reader so
// that each is checked against the rules, not against itself.
inline QStringList parseExec(const QString& escaped)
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
