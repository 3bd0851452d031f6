#include "Store/AgentScanner.h"

#include "AgentUsage/AgentLogAccessManager.h"
#include "AgentUsage/AgentUsageCollector.h"

CollectorAgentScanner::CollectorAgentScanner()
    : CollectorAgentScanner(std::make_unique<AgentUsageCollector>())
{
}

CollectorAgentScanner::CollectorAgentScanner(std::unique_ptr<AgentUsageCollector> collector)
    : m_collector(std::move(collector))
{
}

CollectorAgentScanner::~CollectorAgentScanner() = default;

AgentUsageSnapshot CollectorAgentScanner::collect(const QList<AgentLogSource>& sources, const QDateTime& now)
{
    return m_collector->collect(sources, now);
}

void CollectorAgentScanner::clearCaches()
{
    m_collector->clearCaches();
}

QList<AgentLogProvider> AccessManagerAgentResolver::detectedProviders()
{
    return AgentLogAccessManager::shared().detectedProviders();
}

std::optional<AgentLogLocation> AccessManagerAgentResolver::location(AgentLogProvider provider)
{
    return AgentLogAccessManager::shared().location(provider);
}
