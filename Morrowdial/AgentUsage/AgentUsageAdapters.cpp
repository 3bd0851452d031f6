#include "AgentUsage/AgentUsageAdapters.h"

AgentUsageAdapterList makeAgentUsageAdapters()
{
    AgentUsageAdapterList adapters;
    // One line per reader, in this order, as they arrive:
    // adapters.emplace_back(AgentLogProvider::qwenOffice, std::make_unique<QwenOfficeUsageAdapter>());
    // adapters.emplace_back(AgentLogProvider::workBuddy, std::make_unique<WorkBuddyUsageAdapter>());
    // adapters.emplace_back(AgentLogProvider::opencode, std::make_unique<OpenCodeUsageAdapter>());
    // adapters.emplace_back(AgentLogProvider::hermes, std::make_unique<HermesUsageAdapter>());
    // adapters.emplace_back(AgentLogProvider::openclaw, std::make_unique<OpenClawUsageAdapter>());
    // adapters.emplace_back(AgentLogProvider::pi, std::make_unique<PiSessionUsageAdapter>());
    return adapters;
}
