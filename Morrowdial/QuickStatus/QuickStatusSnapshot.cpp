#include "QuickStatus/QuickStatusSnapshot.h"

#include "Core/L10n.h"

#include <array>
#include <utility>

namespace {

using Connection = QuickStatusSnapshot::Connection;

constexpr std::array<std::pair<Connection, const char*>, 5> kRawValues{{
    {Connection::checking, "checking"},
    {Connection::wifi, "wifi"},
    {Connection::ethernet, "ethernet"},
    {Connection::other, "other"},
    {Connection::offline, "offline"},
}};

} // namespace

QString connectionRawValue(Connection connection)
{
    for (const auto& [value, raw] : kRawValues) {
        if (value == connection)
            return QString::fromLatin1(raw);
    }
    return {};
}

std::optional<Connection> connectionFromRawValue(const QString& raw)
{
    for (const auto& [value, text] : kRawValues) {
        if (raw == QLatin1String(text))
            return value;
    }
    return std::nullopt;
}

QString QuickStatusSnapshot::networkSymbol() const
{
    switch (connection) {
    case Connection::checking:
        return QStringLiteral("questionmark");
    case Connection::wifi:
        return QStringLiteral("wifi");
    case Connection::ethernet:
        return QStringLiteral("network");
    case Connection::other:
        return QStringLiteral("link");
    case Connection::offline:
        break;
    }
    return wifiPowered == false ? QStringLiteral("wifi.slash") : QStringLiteral("wifi.exclamationmark");
}

QString QuickStatusSnapshot::networkTitle() const
{
    switch (connection) {
    case Connection::checking:
        return L10n::string(QStringLiteral("正在采样"));
    case Connection::wifi:
        return L10n::string(QStringLiteral("Wi-Fi 已连接"));
    case Connection::ethernet:
        return L10n::string(QStringLiteral("以太网已连接"));
    case Connection::other:
        return L10n::string(QStringLiteral("网络已连接"));
    case Connection::offline:
        break;
    }
    return wifiPowered == false ? L10n::string(QStringLiteral("Wi-Fi 已关闭"))
                                : L10n::string(QStringLiteral("网络未连接"));
}
