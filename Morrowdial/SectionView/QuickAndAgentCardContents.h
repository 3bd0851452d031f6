#pragma once

#include "Core/AgentUsageSnapshot.h"
#include "Core/DashboardCardConfig.h"
#include "SectionView/CardContentView.h"

class QuickStatusMonitor;

// The contents of the Wi-Fi, audio and agent card kinds, for a card grid's content factory; none
// for the other kinds. The Wi-Fi and audio contents follow `monitor` by themselves; the agent
// contents are handed each new agent state through showAgentsIn().
CardContentView* makeQuickAndAgentCardContent(const DashboardCardConfig& config, bool compact, QuickStatusMonitor& monitor);

// Passes the agent state on if `content` is an agent card content; does nothing otherwise.
void showAgentsIn(CardContentView* content, const AgentUsageSnapshot& agents, bool isRefreshing);
