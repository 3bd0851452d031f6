#pragma once

#include "MonitorWidgetSnapshot.h"
#include "WidgetFamily.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>

#include <optional>

namespace widget {

// A percentage as the widgets show it: the fraction times 100, truncated toward zero, not
// clamped. Nothing when that product is not finite or does not fit a 64-bit integer.
std::optional<qint64> truncatedPercent(double fraction);
// The share an arc or a bar fill covers: the fraction clamped to 0…1 (0 for NaN).
double clampedFraction(double fraction);

// What a ring or a bar draws: its number text and the share its arc or fill covers.
struct GaugeModel {
    QString text;
    double fill = 0;
    bool operator==(const GaugeModel&) const = default;
};
// "36" for 0.36; "—" with no arc when the percentage cannot be shown.
GaugeModel ringModel(double value);
// "24%" for 0.24; "—" with no fill when absent or when the percentage cannot be shown.
GaugeModel limitBarModel(std::optional<double> value);

// "1.2K", "12.3M": one decimal, no locale, thresholds on the count itself.
QString formatTokens(qint64 count);

struct RingItem {
    QString label;
    double value = 0;
    QColor tint;
    bool operator==(const RingItem&) const = default;
};

struct SystemVitalsContent {
    bool showsEmptyState = false;
    int spacing = 0;
    int padding = 0;
    int ringSpacing = 0;
    QList<RingItem> rings;
    bool showsTitleAndNote = false;
};
SystemVitalsContent systemVitalsContent(const MonitorWidgetSnapshot& snapshot, WidgetFamily family);
// The looked-up "更新 %@" with the record's time of day in the locale's short style, in the
// user's current time zone.
QString systemVitalsFooter(const QDateTime& updatedAt, const QLocale& locale);

struct LimitBarItem {
    QString title;
    std::optional<double> value;
    bool operator==(const LimitBarItem&) const = default;
};

struct AgentTokensContent {
    bool showsEmptyState = false;
    bool compact = false; // the small family's layout
    int inset = 0;
    QString todayText;
    std::optional<QString> weekText;
    QList<LimitBarItem> bars;
};
AgentTokensContent agentTokensContent(const MonitorWidgetSnapshot& snapshot, WidgetFamily family);

} // namespace widget
