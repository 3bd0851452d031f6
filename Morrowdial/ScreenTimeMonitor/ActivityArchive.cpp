#include "ScreenTimeMonitor/ActivityArchive.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <cmath>

namespace {

struct DecodeFailure {
    QString reason;
};

QJsonValue required(const QJsonObject& object, const char* key)
{
    const auto it = object.constFind(QLatin1String(key));
    if (it == object.constEnd())
        throw DecodeFailure{QStringLiteral("missing key \"%1\"").arg(QLatin1String(key))};
    return *it;
}

double number(const QJsonValue& value, const char* key)
{
    if (!value.isDouble())
        throw DecodeFailure{QStringLiteral("\"%1\" is not a number").arg(QLatin1String(key))};
    return value.toDouble();
}

QString text(const QJsonValue& value, const char* key)
{
    if (!value.isString())
        throw DecodeFailure{QStringLiteral("\"%1\" is not a string").arg(QLatin1String(key))};
    return value.toString();
}

QJsonObject object(const QJsonValue& value, const char* key)
{
    if (!value.isObject())
        throw DecodeFailure{QStringLiteral("\"%1\" is not an object").arg(QLatin1String(key))};
    return value.toObject();
}

ActivitySpan decodeSpan(const QJsonValue& value)
{
    const QJsonObject span = object(value, "spans[]");
    const QJsonObject app = object(required(span, "app"), "app");
    return ActivitySpan{number(required(span, "start"), "start"), number(required(span, "end"), "end"),
                        ActivityApp{text(required(app, "id"), "id"), text(required(app, "name"), "name")}};
}

} // namespace

QByteArray ActivityArchive::encode() const
{
    QJsonObject root;
    root.insert(QStringLiteral("version"), static_cast<qint64>(version));
    if (startedAt)
        root.insert(QStringLiteral("startedAt"), *startedAt);
    root.insert(QStringLiteral("enabled"), enabled);
    QJsonArray array;
    for (const ActivitySpan& span : spans) {
        array.append(QJsonObject{
            {QStringLiteral("start"), span.start},
            {QStringLiteral("end"), span.end},
            {QStringLiteral("app"), QJsonObject{{QStringLiteral("id"), span.app.id}, {QStringLiteral("name"), span.app.name}}},
        });
    }
    root.insert(QStringLiteral("spans"), array);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

std::optional<ActivityArchive> ActivityArchive::decode(const QByteArray& bytes, QString* error)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    try {
        if (parseError.error != QJsonParseError::NoError)
            throw DecodeFailure{parseError.errorString()};
        if (!document.isObject())
            throw DecodeFailure{QStringLiteral("the document is not an object")};
        const QJsonObject root = document.object();
        ActivityArchive archive;

        const double version = number(required(root, "version"), "version");
        // An integer field: a fraction or a value outside 64 bits is the wrong type.
        if (std::trunc(version) != version || std::fabs(version) > 9.2e18)
            throw DecodeFailure{QStringLiteral("\"version\" is not an integer")};
        archive.version = static_cast<std::int64_t>(version);

        const auto started = root.constFind(QLatin1String("startedAt"));
        if (started != root.constEnd() && !started->isNull())
            archive.startedAt = number(*started, "startedAt");

        const QJsonValue enabled = required(root, "enabled");
        if (!enabled.isBool())
            throw DecodeFailure{QStringLiteral("\"enabled\" is not a Boolean")};
        archive.enabled = enabled.toBool();

        const QJsonValue spans = required(root, "spans");
        if (!spans.isArray())
            throw DecodeFailure{QStringLiteral("\"spans\" is not an array")};
        const QJsonArray array = spans.toArray();
        archive.spans.reserve(array.size());
        for (const QJsonValue& span : array)
            archive.spans.append(decodeSpan(span));
        return archive;
    } catch (const DecodeFailure& failure) {
        if (error)
            *error = failure.reason;
        return std::nullopt;
    }
}

std::optional<ActivityStorageError> ActivityArchive::validate() const
{
    if (version != 1)
        return ActivityStorageError::invalidData;
    if (enabled && !startedAt)
        return ActivityStorageError::invalidData;
    if (startedAt && !std::isfinite(*startedAt))
        return ActivityStorageError::invalidData;
    if (!startedAt && !spans.isEmpty())
        return ActivityStorageError::invalidData;
    if (startedAt) {
        for (const ActivitySpan& span : spans) {
            if (span.start < *startedAt)
                return ActivityStorageError::invalidData;
        }
    }
    return ActivityRecorder::check(spans);
}
