#include "Core/AgentScanner.h"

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

QList<AgentLogProvider> InstalledAgentResolver::detectedProviders()
{
    const QString home = AgentLogProvider::userHomeDirectory();
    const QStringList executables = AgentLogProvider::executableSearchDirectories(home);
    const QStringList applications = AgentLogProvider::applicationSearchDirectories(home);
    QList<AgentLogProvider> detected;
    for (const AgentLogProvider provider : AgentLogProvider::allCases()) {
        if (provider.isInstalled(home, executables, applications))
            detected.append(provider);
    }
    return detected;
}

QList<AgentLogProvider> AccessManagerAgentResolver::detectedProviders()
{
    return AgentLogAccessManager::shared().detectedProviders();
}

std::optional<AgentLogLocation> AccessManagerAgentResolver::location(AgentLogProvider provider)
{
    return AgentLogAccessManager::shared().location(provider);
}
