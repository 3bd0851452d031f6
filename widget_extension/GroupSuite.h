#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace widget {

// Read-only access to the settings suite that the main program shares with the widget program:
// one JSON object in $XDG_CONFIG_HOME/group.com.qvr.Morrowdial/settings.json, text values as
// JSON strings, data values as {"$data": "<base64>"}. The widget program never writes it.
namespace GroupSuite {

inline constexpr char kSuiteName[] = "group.com.qvr.Morrowdial";
inline constexpr char kSnapshotKey[] = "monitor.snapshot.v1";
inline constexpr char kLanguageKey[] = "settings.appLanguage";

// $XDG_CONFIG_HOME (else ~/.config), read anew on every call.
QString configHome();
QString filePath();

// The whole suite, or nothing when the file is missing or is not one JSON object.
std::optional<QJsonObject> read(const QString& path = filePath());

// The bytes of a data value, or nothing when the key holds no data value.
std::optional<QByteArray> data(const QJsonObject& suite, const QString& key);
// A text value, or nothing when the key holds no string.
std::optional<QString> string(const QJsonObject& suite, const QString& key);

} // namespace GroupSuite
} // namespace widget
