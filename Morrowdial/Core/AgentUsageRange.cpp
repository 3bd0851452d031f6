#include "Core/AgentUsageRange.h"

#include "Core/L10n.h"

namespace AgentUsageRanges {

QString rawValue(AgentUsageRange range)
{
    switch (range) {
    case AgentUsageRange::today:
        return QStringLiteral("today");
    case AgentUsageRange::week:
        return QStringLiteral("week");
    case AgentUsageRange::month:
        return QStringLiteral("month");
    }
    return QStringLiteral("today");
}

std::optional<AgentUsageRange> fromRawValue(const QString& raw)
{
    for (AgentUsageRange range : allCases) {
        if (rawValue(range) == raw)
            return range;
    }
    return std::nullopt;
}

QString title(AgentUsageRange range)
{
    switch (range) {
    case AgentUsageRange::today:
        return L10n::string(QStringLiteral("今日"));
    case AgentUsageRange::week:
        return L10n::string(QStringLiteral("本周"));
    case AgentUsageRange::month:
        return L10n::string(QStringLiteral("本月"));
    }
    return {};
}

} // namespace AgentUsageRanges
