#pragma once

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// The one table of tests/fixtures/system_language_tables.json that the program and the widget
// program are both checked against: for the interface language "system", which table ("en" or
// "zh-Hans") the desktop's preferred languages give. The two programs share no code, so they must
// agree through this file.
struct SystemLanguageCase {
    QStringList preferred;
    QString table;
};

inline QList<SystemLanguageCase> systemLanguageCases()
{
    QFile file(QStringLiteral(MORROWDIAL_SOURCE_DIR "/tests/fixtures/system_language_tables.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<SystemLanguageCase> cases;
    for (const QJsonValue& entry : QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("cases")).toArray()) {
        SystemLanguageCase c;
        for (const QJsonValue& language : entry.toObject().value(QStringLiteral("preferred")).toArray())
            c.preferred.append(language.toString());
        c.table = entry.toObject().value(QStringLiteral("table")).toString();
        cases.append(c);
    }
    return cases;
}
