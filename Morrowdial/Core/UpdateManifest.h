#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

// The JSON document the update feed serves.
struct UpdateManifest {
    std::int64_t schemaVersion = 0;
    QString version;
    std::int64_t build = 0;
    QString minimumSystemVersion;
    QString downloadURL; // the raw text as sent; checked by validate()
    QString releaseNotes;

    // All six keys are required with their JSON types; whole numbers only; other keys are ignored.
    static std::optional<UpdateManifest> decode(const QByteArray& json);

    // Whether the manifest may be used; downloads must come from `host` over https.
    bool validate(const QString& host) const;
    bool isNewer(const QString& runningVersion, std::int64_t runningBuild) const;
    bool supports(const QString& systemVersion) const;

    static std::optional<QList<std::int64_t>> components(const QString& version);
    static std::optional<int> compare(const QString& a, const QString& b);

    // The download link's required file suffix.
    static QString downloadSuffix() { return QStringLiteral(".deb"); }
};
