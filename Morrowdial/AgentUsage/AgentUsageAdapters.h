#pragma once

#include "AgentUsage/AgentLogProvider.h"
#include "AgentUsage/AgentUsageAdapter.h"

#include <memory>
#include <utility>
#include <vector>

// The external readers the collector owns, one per agent that has one, in the collector's field
// order: Qwen Office, WorkBuddy, OpenCode, Hermes, OpenClaw, Pi. Codex and Claude Code are read
// by the collector itself and never appear here.
using AgentUsageAdapterList = std::vector<std::pair<AgentLogProvider, std::unique_ptr<AgentUsageAdapter>>>;

// Builds one instance of every external reader that exists. Each reader adds its own line here.
AgentUsageAdapterList makeAgentUsageAdapters();
