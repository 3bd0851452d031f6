#include "Core/DashboardCardConfig.h"

#include "Core/L10n.h"

std::optional<DashboardCardSize> dashboardCardSizeFromRawValue(QStringView rawValue)
{
    for (const DashboardCardSize size : allDashboardCardSizes) {
        if (rawValue == ::rawValue(size))
            return size;
    }
    return std::nullopt;
}

QString rawValue(DashboardCardSize size)
{
    switch (size) {
    case DashboardCardSize::small:
        return QStringLiteral("small");
    case DashboardCardSize::large:
        return QStringLiteral("large");
    }
    return QString();
}

QString displayName(DashboardCardSize size)
{
    switch (size) {
    case DashboardCardSize::small:
        return L10n::string(QStringLiteral("紧凑"));
    case DashboardCardSize::large:
        return L10n::string(QStringLiteral("宽卡片"));
    }
    return QString();
}
