#pragma once

#include "AgentUsage/AgentLogProvider.h"
#include "Core/AgentProviderUsage.h"
#include "Core/AgentUsageRange.h"
#include "Core/AgentUsageSnapshot.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class UserDefaults;

// The eight agents sorted by what the agent page can do for them. Built afresh from the store's
// detected list, the monitoring switches and the folder grants whenever the page redraws.
struct AgentProviderSets {
    // As the store publishes it.
    QList<AgentLogProvider> detectedProviders;
    // Detected with the switch on / off, in detected order.
    QList<AgentLogProvider> enabledProviders;
    QList<AgentLogProvider> disabledProviders;
    // Enabled but without a usable folder, in detected order.
    QList<AgentLogProvider> missingProviders;
    // Every agent absent from the detected list, in catalogue order.
    QList<AgentLogProvider> undetectedProviders;
    // Detected, switched on and with a folder.
    int readyProviderCount = 0;

    static AgentProviderSets make(const QList<AgentLogProvider>& detected,
                                  const std::function<bool(AgentLogProvider)>& isEnabled,
                                  const std::function<bool(AgentLogProvider)>& isAuthorized);

    friend bool operator==(const AgentProviderSets&, const AgentProviderSets&) = default;
};

namespace AgentUsagePageModel {

// The width the usage cards never go below, and the gap between them both ways.
inline constexpr int minimumCardWidth = 320;
inline constexpr int cardSpacing = 12;

// The monitoring switch of an agent: the stored Boolean, else the page's own default (Codex and
// Claude Code on, the rest off).
bool isProviderEnabled(const UserDefaults& defaults, AgentLogProvider provider);
bool defaultSwitch(AgentLogProvider provider);
// The stored "navigation.agentUsageRange", today for anything else.
AgentUsageRange usageRange(const UserDefaults& defaults);

// The agent's record in the snapshot, matched by identifier, else a zero record for it.
AgentProviderUsage usage(const AgentUsageSnapshot& agents, AgentLogProvider provider);

// Nothing while the snapshot lists agents; otherwise the text of the empty-state card, in words
// true to the agents' state: a scan's "no logs in the chosen folders" only once a folder is
// chosen, and a note of its own while every detected agent is switched off. The card then carries
// the scan's message in place of the guide's footer (AgentLogFolderGuideModel): one sentence is
// said once.
std::optional<QString> emptyStateText(const AgentUsageSnapshot& agents, const AgentProviderSets& sets);

// The subtitle of the usage cards' heading for the range.
QString cardsSubtitle(AgentUsageRange range);

// How many card columns a content width holds (at least one), and the width of each.
int columnCount(int width);
int columnWidth(int width);

} // namespace AgentUsagePageModel
