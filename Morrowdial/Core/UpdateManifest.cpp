#include "Core/UpdateManifest.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTextBoundaryFinder>
#include <QUrl>

#include <cmath>
#include <limits>

namespace {

std::optional<std::int64_t> wholeNumber(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const QVariant exact = value.toVariant();
    if (exact.typeId() == QMetaType::LongLong)
        return exact.toLongLong();
    const double d = value.toDouble();
    // 2^63 itself does not fit; anything below it that is whole does.
    if (!std::isfinite(d) || d != std::floor(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
        return std::nullopt;
    return std::int64_t(d);
}

int graphemeCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

bool hasDotSegment(const QString& path)
{
    for (const QString& segment : path.split(QLatin1Char('/')))
        if (segment == QStringLiteral(".") || segment == QStringLiteral(".."))
            return true;
    return false;
}

} // namespace

std::optional<UpdateManifest> UpdateManifest::decode(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const auto schema = wholeNumber(object.value(QStringLiteral("schemaVersion")));
    const auto build = wholeNumber(object.value(QStringLiteral("build")));
    const QJsonValue version = object.value(QStringLiteral("version"));
    const QJsonValue minimum = object.value(QStringLiteral("minimumSystemVersion"));
    const QJsonValue download = object.value(QStringLiteral("downloadURL"));
    const QJsonValue notes = object.value(QStringLiteral("releaseNotes"));
    if (!schema || !build || !version.isString() || !minimum.isString() || !download.isString() || !notes.isString())
        return std::nullopt;
    const QUrl url(download.toString(), QUrl::StrictMode);
    if (!url.isValid() || download.toString().isEmpty())
        return std::nullopt;
    UpdateManifest manifest;
    manifest.schemaVersion = *schema;
    manifest.version = version.toString();
    manifest.build = *build;
    manifest.minimumSystemVersion = minimum.toString();
    manifest.downloadURL = download.toString();
    manifest.releaseNotes = notes.toString();
    return manifest;
}

std::optional<QList<std::int64_t>> UpdateManifest::components(const QString& version)
{
    const QStringList pieces = version.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (pieces.isEmpty() || pieces.size() > 4)
        return std::nullopt;
    QList<std::int64_t> values;
    for (const QString& piece : pieces) {
        if (piece.isEmpty())
            return std::nullopt;
        std::int64_t value = 0;
        for (QChar c : piece) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
            const int digit = c.unicode() - '0';
            if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10)
                return std::nullopt;
            value = value * 10 + digit;
        }
        values.append(value);
    }
    return values;
}

std::optional<int> UpdateManifest::compare(const QString& a, const QString& b)
{
    auto left = components(a);
    auto right = components(b);
    if (!left || !right)
        return std::nullopt;
    while (left->size() < right->size())
        left->append(0);
    while (right->size() < left->size())
        right->append(0);
    for (qsizetype i = 0; i < left->size(); ++i) {
        if (left->at(i) != right->at(i))
            return left->at(i) > right->at(i) ? 1 : -1;
    }
    return 0;
}

bool UpdateManifest::isNewer(const QString& runningVersion, std::int64_t runningBuild) const
{
    const auto order = compare(version, runningVersion);
    if (!order)
        return false;
    if (*order == 1)
        return true;
    return *order == 0 && build > runningBuild;
}

bool UpdateManifest::supports(const QString& systemVersion) const
{
    const auto order = compare(systemVersion, minimumSystemVersion);
    return order && *order >= 0;
}

bool UpdateManifest::validate(const QString& host) const
{
    if (schemaVersion != 1 || !components(version) || build < 1 || !components(minimumSystemVersion))
        return false;

    // The link is checked on its raw text: a URL parser would fold the case of the scheme and host
    // and accept forms that a browser reads differently.
    const QString prefix = QStringLiteral("https://");
    if (!downloadURL.startsWith(prefix))
        return false;
    const QString rest = downloadURL.mid(prefix.size());
    if (rest.contains(QLatin1Char('?')) || rest.contains(QLatin1Char('#')) || rest.contains(QLatin1Char('\\')))
        return false;
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return false;
    const QString authority = rest.left(slash);
    // No user, password or port: the authority must be the host and nothing else.
    if (authority != host || authority.isEmpty())
        return false;
    const QString rawPath = rest.mid(slash);
    const QString path = QUrl::fromPercentEncoding(rawPath.toUtf8());
    for (QChar c : path) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char('\\'))
            return false;
    }
    if (hasDotSegment(path))
        return false;
    const QString folder = QStringLiteral("/downloads/Morrowdial-");
    if (!path.startsWith(folder) || !path.endsWith(downloadSuffix()))
        return false;
    return graphemeCount(releaseNotes) <= 8000;
}
