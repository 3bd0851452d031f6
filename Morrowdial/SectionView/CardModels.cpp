#include "SectionView/CardModels.h"

#include "Core/L10n.h"
#include "UI/OnePalette.h"

#include <cmath>
#include <cstdio>

CardMetrics cardMetrics(bool compact)
{
    if (compact)
        return CardMetrics{10, 13, 116, 132, 17, 82, 12, 27, 11, 10, 57, QSize(80, 38), 30, 24, 8};
    return CardMetrics{14, 16, 156, 178, 20, 110, 13, 30, 12, 16, 70, QSize(112, 52), 42, 30, 10};
}

namespace CardModel {

std::optional<double> primaryValue(MonitorComponentKind kind, const SystemSnapshot& system,
                                   std::optional<double> primaryLimitUsed)
{
    switch (kind) {
    case MonitorComponentKind::cpu:
        return system.cpuUsage;
    case MonitorComponentKind::memory:
        return system.memoryUsage;
    case MonitorComponentKind::disk:
        return system.diskUsage;
    case MonitorComponentKind::battery:
        return system.batteryLevel;
    case MonitorComponentKind::agentLimits:
        return primaryLimitUsed;
    default:
        return std::nullopt;
    }
}

QColor statusRed(Appearance appearance)
{
    return OnePalette::standardRed().resolve(appearance);
}

QColor statusOrange(Appearance appearance)
{
    return OnePalette::standardOrange().resolve(appearance);
}

QColor statusColor(MonitorComponentKind kind, std::optional<double> value, Appearance appearance)
{
    if (value && std::isfinite(*value)) {
        if (*value >= 0.85)
            return statusRed(appearance);
        if (*value >= 0.65)
            return statusOrange(appearance);
    }
    return tint(kind);
}

double primaryProgress(std::optional<double> value)
{
    return value && std::isfinite(*value) ? *value : 0.0;
}

bool showsSubtitle(bool compact, DashboardCardSize size)
{
    return !compact || size == DashboardCardSize::large;
}

TapAction tapAction(MonitorComponentKind kind)
{
    switch (kind) {
    case MonitorComponentKind::cpu:
        return TapAction::systemMonitor;
    case MonitorComponentKind::memory:
        return TapAction::memoryMonitor;
    case MonitorComponentKind::battery:
        return TapAction::powerSettings;
    default:
        return TapAction::none;
    }
}

QString tapFailureKey(TapAction action)
{
    switch (action) {
    case TapAction::systemMonitor:
    case TapAction::memoryMonitor:
        return QStringLiteral("无法打开活动监视器");
    case TapAction::powerSettings:
        return QStringLiteral("无法打开电池设置");
    case TapAction::none:
        break;
    }
    return QString();
}

QString tapTooltipKey(TapAction action)
{
    switch (action) {
    case TapAction::systemMonitor:
    case TapAction::memoryMonitor:
        return QStringLiteral("点击打开活动监视器");
    case TapAction::powerSettings:
        return QStringLiteral("点击打开电池设置");
    case TapAction::none:
        break;
    }
    return QString();
}

HeaderAccessory headerAccessory(MonitorComponentKind kind)
{
    switch (kind) {
    case MonitorComponentKind::memory:
        return HeaderAccessory::cleanupPlaceholder;
    case MonitorComponentKind::wifi:
    case MonitorComponentKind::audio:
        return HeaderAccessory::settingsButton;
    default:
        return HeaderAccessory::statusDot;
    }
}

QString settingsButtonKey(MonitorComponentKind kind)
{
    if (kind == MonitorComponentKind::wifi)
        return QStringLiteral("网络设置");
    if (kind == MonitorComponentKind::audio)
        return QStringLiteral("声音设置");
    return QString();
}

QString cleanupTooltip(bool isCleaning, const std::optional<QString>& message)
{
    if (isCleaning)
        return L10n::string(QStringLiteral("正在清理本应用缓存…"));
    if (message)
        return *message;
    return L10n::string(QStringLiteral("清理本应用缓存，不影响其他应用"));
}

RingValues ringValues(MonitorComponentKind kind, const SystemSnapshot& system)
{
    switch (kind) {
    case MonitorComponentKind::memory:
        return {system.memoryUsage, QStringLiteral("App"), system.memoryApp, QStringLiteral("有线"), system.memoryWired};
    case MonitorComponentKind::disk:
        return {system.diskUsage, QStringLiteral("已用"), system.diskUsed, QStringLiteral("可用"), system.diskFree};
    default:
        return {system.cpuUsage, QStringLiteral("用户"), system.cpuUser, QStringLiteral("系统"), system.cpuSystem};
    }
}

bool ringShowsSparkline(MonitorComponentKind kind, bool small, qsizetype historySize)
{
    return !small && historySize > 0 && (kind == MonitorComponentKind::cpu || kind == MonitorComponentKind::memory);
}

std::optional<QString> batteryCapacityLine(const SystemSnapshot& system, bool showsCapacity)
{
    if (!showsCapacity || !system.batteryFullChargeCapacity || !system.batteryHealth)
        return std::nullopt;
    const double health = *system.batteryHealth;
    // llround of a value outside the 64-bit range is undefined; such a health has no line.
    if (!std::isfinite(health) || !(health > -9.2e18 && health < 9.2e18))
        return std::nullopt;
    return L10n::format(QStringLiteral("最大容量 %d mAh · 健康 %d%%"), *system.batteryFullChargeCapacity,
                        static_cast<qint64>(std::llround(health)));
}

QString fanFigure(std::optional<qint64> rpm)
{
    return rpm ? QString::number(*rpm) : QStringLiteral("—");
}

QString fanUnit(std::optional<qint64> rpm)
{
    return rpm ? QStringLiteral("RPM") : L10n::string(QStringLiteral("传感器不可用"));
}

QString temperatureText(std::optional<double> celsius)
{
    if (!celsius || !std::isfinite(*celsius))
        return QStringLiteral("—");
    return L10n::fill(QStringLiteral("%.1f °C"), *celsius);
}

bool networkShowsExtras(bool compact, bool small)
{
    return !small || !compact;
}

} // namespace CardModel
