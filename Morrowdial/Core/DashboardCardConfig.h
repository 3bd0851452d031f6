#pragma once

#include "Core/MonitorComponentKind.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

enum class DashboardCardSize {
    small,
    large,
};

inline constexpr std::array<DashboardCardSize, 2> allDashboardCardSizes{
    DashboardCardSize::small,
    DashboardCardSize::large,
};

inline size_t qHash(DashboardCardSize size, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(size), seed);
}

// Exact, case-sensitive match of "small" or "large".
std::optional<DashboardCardSize> dashboardCardSizeFromRawValue(QStringView rawValue);
QString rawValue(DashboardCardSize size);
QString displayName(DashboardCardSize size);

// Where a card layout applies; each place has its own stored and default layout. Never stored.
enum class ComponentPlacement {
    dashboard,
    menuBar,
};

// One card of a layout. A layout holds each kind at most once, so the kind is its identity.
// A disabled card keeps its place and size but is not shown.
struct DashboardCardConfig {
    MonitorComponentKind kind = MonitorComponentKind::cpu;
    DashboardCardSize size = DashboardCardSize::small;
    bool isEnabled = true;

    MonitorComponentKind id() const { return kind; }
    friend bool operator==(const DashboardCardConfig&, const DashboardCardConfig&) = default;
};

inline size_t qHash(ComponentPlacement placement, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(placement), seed);
}

using DashboardLayout = QList<DashboardCardConfig>;
