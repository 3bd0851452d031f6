#pragma once

#include "AgentUsage/AgentLogProvider.h"
#include "Core/AgentUsageSnapshot.h"

#include <QDateTime>
#include <QList>

#include <memory>
#include <optional>

class AgentUsageCollector;

// What the monitor store asks of the usage collector. Every call comes from the agent thread,
// one at a time; tests put a scanner of their own in its place.
class AgentScanner {
public:
    virtual ~AgentScanner() = default;
    // One scan; never fails.
    virtual AgentUsageSnapshot collect(const QList<AgentLogSource>& sources, const QDateTime& now) = 0;
    // Drops every parse cache.
    virtual void clearCaches() = 0;
};

// The process's usage collector behind the scanner interface.
class CollectorAgentScanner final : public AgentScanner {
public:
    CollectorAgentScanner();
    explicit CollectorAgentScanner(std::unique_ptr<AgentUsageCollector> collector);
    ~CollectorAgentScanner() override;

    AgentUsageSnapshot collect(const QList<AgentLogSource>& sources, const QDateTime& now) override;
    void clearCaches() override;

private:
    std::unique_ptr<AgentUsageCollector> m_collector;
};

// Which agents a scan covers and where their authorised folders are. Called on the main thread.
class AgentSourceResolver {
public:
    virtual ~AgentSourceResolver() = default;
    // The detected agents in catalogue order.
    virtual QList<AgentLogProvider> detectedProviders() = 0;
    // The agent's authorised folder; nothing without a usable authorisation.
    virtual std::optional<AgentLogLocation> location(AgentLogProvider provider) = 0;
};

// Detection and folders from the stored folder grants: what the program uses.
class AccessManagerAgentResolver final : public AgentSourceResolver {
public:
    QList<AgentLogProvider> detectedProviders() override;
    std::optional<AgentLogLocation> location(AgentLogProvider provider) override;
};
