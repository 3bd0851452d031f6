#pragma once

#include "Core/DashboardCardConfig.h"
#include "Core/MonitorComponentKind.h"
#include "Core/SystemSnapshot.h"
#include "UI/Appearance.h"

#include <QColor>
#include <QList>
#include <QSize>
#include <QString>

#include <optional>

// Sizes of a card that depend on its mode (compact in the popover, full on the dashboard).
struct CardMetrics {
    int spacing;
    int padding;
    int minimumHeightSmall;
    int minimumHeightLarge;
    qreal cornerRadius;
    qreal glowWidth;
    qreal symbolSize;
    int symbolTile;
    qreal titleSize;
    // The content's sizes.
    int rowSpacing;
    qreal ringDiameter;
    QSize sparkline;
    int networkSparklineHeight;
    qreal fanFigureSize;
    int batterySpacing;

    int minimumHeight(DashboardCardSize size) const
    {
        return size == DashboardCardSize::large ? minimumHeightLarge : minimumHeightSmall;
    }
};

CardMetrics cardMetrics(bool compact);

namespace CardModel {

// The value that colours the status dot: the use fraction of CPU, memory and disk, the battery
// level, the share of the agents' primary limit; none for the other kinds.
std::optional<double> primaryValue(MonitorComponentKind kind, const SystemSnapshot& system,
                                   std::optional<double> primaryLimitUsed);
// Red from 0.85, orange from 0.65, else (and without a finite value) the kind's tint. Red and
// orange are the desktop's standard ones of the appearance: lighter in the dark one.
QColor statusColor(MonitorComponentKind kind, std::optional<double> primaryValue,
                   Appearance appearance = Appearance::Light);
double primaryProgress(std::optional<double> primaryValue);

QColor statusRed(Appearance appearance = Appearance::Light);
QColor statusOrange(Appearance appearance = Appearance::Light);

// The subtitle shows on the dashboard always and in the popover only on a large card.
bool showsSubtitle(bool compact, DashboardCardSize size);

// The card's tap: what it opens and the text shown when that fails.
enum class TapAction { none, systemMonitor, memoryMonitor, powerSettings };
TapAction tapAction(MonitorComponentKind kind);
QString tapFailureKey(TapAction action);
QString tapTooltipKey(TapAction action);

// The trailing accessory of the header.
enum class HeaderAccessory { statusDot, cleanupPlaceholder, settingsButton };
HeaderAccessory headerAccessory(MonitorComponentKind kind);
// "网络设置" for Wi-Fi, "声音设置" for audio, empty otherwise.
QString settingsButtonKey(MonitorComponentKind kind);

// The clean-up button's tooltip.
QString cleanupTooltip(bool isCleaning, const std::optional<QString>& message);

// The values of a ring card (CPU, memory, disk).
struct RingValues {
    double fraction = 0;
    QString firstLabel;
    QString firstValue;
    QString secondLabel;
    QString secondValue;
};
RingValues ringValues(MonitorComponentKind kind, const SystemSnapshot& system);
bool ringShowsSparkline(MonitorComponentKind kind, bool small, qsizetype historySize);

// "最大容量 %d mAh · 健康 %d%%" on a large card with both values; none otherwise, and none for a
// health that is not finite or cannot be rounded into a 64-bit integer.
std::optional<QString> batteryCapacityLine(const SystemSnapshot& system, bool showsCapacity);

QString fanFigure(std::optional<qint64> rpm);
QString fanUnit(std::optional<qint64> rpm);
// "%.1f °C" with a point; "—" when absent or not finite.
QString temperatureText(std::optional<double> celsius);

// Sparkline and address show in every case but a small card in the popover.
bool networkShowsExtras(bool compact, bool small);

} // namespace CardModel
