#include "AgentUsage/FolderBookmark.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// JSON numbers are doubles; device and inode numbers may use all 64 bits, so they are stored
// as decimal text.
std::optional<std::uint64_t> parseNumber(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    bool ok = false;
    const std::uint64_t number = value.toString().toULongLong(&ok, 10);
    return ok ? std::optional<std::uint64_t>(number) : std::nullopt;
}

} // namespace

std::optional<FolderIdentity> FolderIdentity::of(const QString& path)
{
    struct stat info {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    return FolderIdentity{std::uint64_t(info.st_dev), std::uint64_t(info.st_ino)};
}

std::optional<FolderBookmark> FolderBookmark::create(const QString& path)
{
    const QString cleaned = cleanedPath(path);
    const std::optional<FolderIdentity> identity = FolderIdentity::of(cleaned);
    if (cleaned.isEmpty() || !identity)
        return std::nullopt;
    return FolderBookmark{cleaned, *identity};
}

std::optional<FolderBookmark> FolderBookmark::decode(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue path = object.value(QStringLiteral("path"));
    const std::optional<std::uint64_t> device = parseNumber(object.value(QStringLiteral("device")));
    const std::optional<std::uint64_t> inode = parseNumber(object.value(QStringLiteral("inode")));
    if (!path.isString() || !path.toString().startsWith(QLatin1Char('/')) || !device || !inode)
        return std::nullopt;
    return FolderBookmark{path.toString(), FolderIdentity{*device, *inode}};
}

QByteArray FolderBookmark::encode() const
{
    const QJsonObject object{
        {QStringLiteral("path"), path},
        {QStringLiteral("device"), QString::number(identity.device)},
        {QStringLiteral("inode"), QString::number(identity.inode)},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QString FolderBookmark::cleanedPath(const QString& path)
{
    if (path.isEmpty())
        return {};
    // absoluteFilePath only prefixes the working folder; it never looks at links.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

bool folderIsReadableAndListable(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat info {};
    return !path.isEmpty() && ::stat(encoded.constData(), &info) == 0 && S_ISDIR(info.st_mode)
           && ::access(encoded.constData(), R_OK | X_OK) == 0;
}
