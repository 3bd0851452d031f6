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

QString sourceTitle(AgentUsageRange range)
{
    switch (range) {
    case AgentUsageRange::today:
        return QStringLiteral("今日");
    case AgentUsageRange::week:
        return QStringLiteral("本周");
    case AgentUsageRange::month:
        return QStringLiteral("本月");
    }
    return {};
}

QString title(AgentUsageRange range)
{
    return L10n::string(sourceTitle(range));
}

} // namespace AgentUsageRanges
