#include "GroupSuite.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonValue>

namespace widget::GroupSuite {

QString configHome()
{
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The XDG rules ignore a relative path.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return xdg;
    return QDir::homePath() + QStringLiteral("/.config");
}

QString filePath()
{
    return configHome() + QLatin1Char('/') + QLatin1String(kSuiteName) + QStringLiteral("/settings.json");
}

std::optional<QJsonObject> read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<QByteArray> data(const QJsonObject& suite, const QString& key)
{
    const QJsonValue value = suite.value(key);
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject tagged = value.toObject();
    const QJsonValue encoded = tagged.value(QStringLiteral("$data"));
    if (tagged.size() != 1 || !encoded.isString())
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(encoded.toString().toLatin1(),
        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decoded.decoded;
}

std::optional<QString> string(const QJsonObject& suite, const QString& key)
{
    const QJsonValue value = suite.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

} // namespace widget::GroupSuite
