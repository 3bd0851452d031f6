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
    if (sets.detectedProviders.isEmpty())
        return L10n::string(QStringLiteral("暂未检测到本机 Agent。已安装但未识别时，可在“手动添加 Agent”中连接日志目录。"));
    using Kind = AgentScanStatus::Kind;
    const std::optional<Kind> kind = agents.scanStatus ? std::optional(agents.scanStatus->kind()) : std::nullopt;
    // The master switch and a scan under way hold whatever the agents' own switches say.
    if (kind == Kind::monitoringDisabled || kind == Kind::reading)
        return agents.scanMessage();
    // A scan with no agent to read finds "no logs in the chosen folders" though none is chosen.
    if (sets.enabledProviders.isEmpty())
        return L10n::string(QStringLiteral("已检测到的 Agent 都未启用，启用后开始统计用量。"));
    if (kind == Kind::noLogs && sets.readyProviderCount == 0)
        return L10n::string(QStringLiteral("暂无 Agent 数据"));
    if (const std::optional<QString> message = agents.scanMessage())
        return message;
    return L10n::string(QStringLiteral("暂无 Agent 数据"));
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
