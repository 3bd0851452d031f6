#include "SectionView/QuickAndAgentCardContents.h"

#include "QuickStatusView/AudioCardContent.h"
#include "QuickStatusView/WiFiCardContent.h"
#include "SectionView/AgentCards.h"

CardContentView* makeQuickAndAgentCardContent(const DashboardCardConfig& config, bool compact, QuickStatusMonitor& monitor)
{
    const bool small = config.size == DashboardCardSize::small;
    CardContentView* content = nullptr;
    switch (config.kind) {
    case MonitorComponentKind::wifi:
        content = new WiFiCardContent(monitor, small);
        break;
    case MonitorComponentKind::audio:
        content = new AudioCardContent(monitor, small);
        break;
    case MonitorComponentKind::agentTokens:
        content = new AgentTokensCardContent;
        break;
    case MonitorComponentKind::agentLimits:
        content = new AgentLimitsCardContent;
        break;
    default:
        return nullptr;
    }
    content->setCardSize(compact, small);
    return content;
}

void showAgentsIn(CardContentView* content, const AgentUsageSnapshot& agents, bool isRefreshing)
{
    if (auto* tokens = qobject_cast<AgentTokensCardContent*>(content))
        tokens->showAgents(agents, isRefreshing);
    else if (auto* limits = qobject_cast<AgentLimitsCardContent*>(content))
        limits->showAgents(agents);
}
