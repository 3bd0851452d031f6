#include "AgentUsage/AgentUsageAdapters.h"

#include "AgentUsage/HermesUsageAdapter.h"
#include "AgentUsage/OpenClawUsageAdapter.h"
#include "AgentUsage/OpenCodeUsageAdapter.h"
#include "AgentUsage/PiSessionUsageAdapter.h"
#include "AgentUsage/QwenOfficeUsageAdapter.h"
#include "AgentUsage/WorkBuddyUsageAdapter.h"

AgentUsageAdapterList makeAgentUsageAdapters()
{
    AgentUsageAdapterList adapters;
    adapters.emplace_back(AgentLogProvider::qwenOffice, std::make_unique<QwenOfficeUsageAdapter>());
    adapters.emplace_back(AgentLogProvider::workBuddy, std::make_unique<WorkBuddyUsageAdapter>());
    adapters.emplace_back(AgentLogProvider::opencode, std::make_unique<OpenCodeUsageAdapter>());
    adapters.emplace_back(AgentLogProvider::hermes, std::make_unique<HermesUsageAdapter>());
    adapters.emplace_back(AgentLogProvider::openclaw, std::make_unique<OpenClawUsageAdapter>());
    adapters.emplace_back(AgentLogProvider::pi, std::make_unique<PiSessionUsageAdapter>());
    return adapters;
}
