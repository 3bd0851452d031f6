#include "Dashboard/AgentUsagePageModel.h"

#include "Core/L10n.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"

#include <algorithm>

AgentProviderSets AgentProviderSets::make(const QList<AgentLogProvider>& detected,
                                          const std::function<bool(AgentLogProvider)>& isEnabled,
                                          const std::function<bool(AgentLogProvider)>& isAuthorized)
{
    AgentProviderSets sets;
    sets.detectedProviders = detected;
    for (const AgentLogProvider provider : detected) {
        if (!isEnabled(provider)) {
            sets.disabledProviders.append(provider);
            continue;
        }
        sets.enabledProviders.append(provider);
        if (isAuthorized(provider))
            ++sets.readyProviderCount;
        else
            sets.missingProviders.append(provider);
    }
    for (const AgentLogProvider provider : AgentLogProvider::allCases()) {
        if (!detected.contains(provider))
            sets.undetectedProviders.append(provider);
    }
    return sets;
}

namespace AgentUsagePageModel {

bool defaultSwitch(AgentLogProvider provider)
{
    return provider == AgentLogProvider::codex || provider == AgentLogProvider::claude;
}

bool isProviderEnabled(const UserDefaults& defaults, AgentLogProvider provider)
{
    const QVariant value = defaults.value(provider.monitoringSettingsKey());
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    return defaultSwitch(provider);
}

AgentUsageRange usageRange(const UserDefaults& defaults)
{
    return AgentUsageRanges::fromRawValue(defaults.stringValue(SettingsKeys::agentUsageRange)).value_or(AgentUsageRange::today);
}

AgentProviderUsage usage(const AgentUsageSnapshot& agents, AgentLogProvider provider)
{
    const QString id = provider.id();
    for (const AgentProviderUsage& record : agents.providers) {
        if (record.id == id)
            return record;
    }
    AgentProviderUsage fallback;
    fallback.id = id;
    fallback.name = provider.title();
    fallback.symbol = provider.symbol();
    fallback.isDetected = false;
    return fallback;
}

std::optional<QString> emptyStateText(const AgentUsageSnapshot& agents, const AgentProviderSets& sets)
{
    if (!agents.providers.isEmpty())
        return std::nullopt;
    const AgentSourceCounts counts{int(sets.detectedProviders.size()), int(sets.enabledProviders.size()),
                                   sets.readyProviderCount};
    return AgentScanStatus::sentence(agents.scanStatus, counts).value_or(L10n::string(QStringLiteral("暂无 Agent 数据")));
}

QString cardsSubtitle(AgentUsageRange range)
{
    // Looked up whole: "本月用量" reads "Usage this month" in English, not the range's title and a word.
    return L10n::string(AgentUsageRanges::sourceTitle(range) + QStringLiteral("用量"));
}

int columnCount(int width)
{
    return std::max(1, (width + cardSpacing) / (minimumCardWidth + cardSpacing));
}

int columnWidth(int width)
{
    const int columns = columnCount(width);
    return std::max(0, (width - cardSpacing * (columns - 1)) / columns);
}

} // namespace AgentUsagePageModel
