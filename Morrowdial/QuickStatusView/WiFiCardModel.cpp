#include "QuickStatusView/WiFiCardModel.h"

#include "Core/L10n.h"

#include <cmath>

namespace {

const QString kDash = QStringLiteral("—");

} // namespace

bool WiFiCardModel::isCopyableAddress(const QString& text)
{
    return text.contains(QLatin1Char('.')) || text.contains(QLatin1Char(':'));
}

QString WiFiCardModel::signalLine(std::optional<int> rssi)
{
    const QString value = rssi ? QString::number(*rssi) + QStringLiteral(" dBm") : kDash;
    return L10n::string(QStringLiteral("信号强度")) + QLatin1Char(' ') + value;
}

QString WiFiCardModel::rateLine(std::optional<double> megabitsPerSecond)
{
    const bool known = megabitsPerSecond && std::isfinite(*megabitsPerSecond);
    const QString value = known ? L10n::fill(QStringLiteral("%.0f Mbps"), *megabitsPerSecond) : kDash;
    return L10n::string(QStringLiteral("连接速率")) + QLatin1Char(' ') + value;
}

WiFiCardModel WiFiCardModel::make(const QuickStatusSnapshot& status, const QString& networkIP, const QString& uploadSpeed,
                                  const QString& downloadSpeed, bool small, const std::optional<QString>& copiedIP)
{
    WiFiCardModel model;
    model.connectionSymbol = status.networkSymbol();
    model.connectionTitle = status.networkTitle();
    model.connectionFontSize = small ? 13 : 16;
    model.address = networkIP;
    model.canCopy = isCopyableAddress(networkIP);
    model.copied = copiedIP && *copiedIP == networkIP;
    model.copySymbol = model.copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc");
    model.copyTooltip = L10n::string(model.copied ? QStringLiteral("已复制") : QStringLiteral("复制 IP 地址"));
    model.upload = uploadSpeed;
    model.download = downloadSpeed;
    model.showsSignal = !small && status.connection == QuickStatusSnapshot::Connection::wifi;
    if (model.showsSignal) {
        model.signalText = signalLine(status.wifiRSSI);
        model.rateText = rateLine(status.wifiRate);
    }
    return model;
}
