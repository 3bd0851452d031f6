#pragma once

#include <QDir>
#include <QFile>
#include <QHash>
#include <QString>
#include <QXmlStreamReader>

// Every source text of the translation tables in `folder` whose file names match `pattern`
// ("en_*.ts"), with its translation (the last plural form where a text has several).
inline QHash<QString, QString> translationsIn(const QString& folder, const QString& pattern)
{
    QHash<QString, QString> found;
    for (const QString& file : QDir(folder).entryList({pattern}, QDir::Files)) {
        QFile table(folder + QLatin1Char('/') + file);
        if (!table.open(QIODevice::ReadOnly))
            continue;
        QXmlStreamReader reader(&table);
        QString source;
        while (!reader.atEnd()) {
            if (reader.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (reader.name() == QStringLiteral("source"))
                source = reader.readElementText();
            else if (reader.name() == QStringLiteral("translation") || reader.name() == QStringLiteral("numerusform"))
                found.insert(source, reader.readElementText(QXmlStreamReader::IncludeChildElements).trimmed());
        }
    }
    return found;
}
