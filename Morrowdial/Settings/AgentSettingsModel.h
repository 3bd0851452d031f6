#pragma once

#include "AgentUsage/AgentAuthorizationCoordinator.h"
#include "AgentUsage/AgentLogProvider.h"
#include "Core/AgentUsageSnapshot.h"
#include "UI/Appearance.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class UserDefaults;

// What the agents page of the settings window shows, apart from the widgets. Texts are looked up
// here unless a field says it holds a source string.
namespace AgentSettingsModel {

// The master switch and the agents' switches as the page reads them: the stored boolean, else
// the page's own initial value (monitoring, Codex and Claude Code on, the rest off).
bool monitoringEnabled(const UserDefaults& defaults);
bool agentEnabled(const UserDefaults& defaults, AgentLogProvider provider);
bool initialAgentValue(AgentLogProvider provider);
// The nine keys whose change asks for a new scan.
QStringList switchKeys();

// The detected agents whose switch is on, in the detected order.
QList<AgentLogProvider> enabledProviders(const QList<AgentLogProvider>& detected,
                                         const std::function<bool(AgentLogProvider)>& isOn);
// The enabled agents without a usable folder, in the same order.
QList<AgentLogProvider> missingProviders(const QList<AgentLogProvider>& enabled,
                                         const std::function<bool(AgentLogProvider)>& hasLocation);
// All agents in catalogue order that are not detected.
QList<AgentLogProvider> undetectedProviders(const QList<AgentLogProvider>& detected);

// The connection summary row. With no agent switched on there is nothing to connect: neither
// connected nor missing.
enum class SummaryState { noSources, connected, missing };
enum class SummaryTrailing { noSources, progress, connected, connectOne, connectAll };
struct Summary {
    SummaryState state = SummaryState::noSources;
    QString badgeSymbol;
    ColorPair tint;
    QString title;
    QString detail;
    SummaryTrailing trailing = SummaryTrailing::noSources;
    // The looked-up text of the trailing part: the label, the progress or the button title.
    QString trailingText;
    friend bool operator==(const Summary&, const Summary&) = default;
};
Summary summary(const QList<AgentLogProvider>& enabled, const QList<AgentLogProvider>& missing, bool isConnecting,
                const std::optional<QString>& progressText);

// One agent's row. Its state says first whether the agent is counted at all, then whether its
// folder is connected, in the words the dashboard's guide uses for the same agent.
struct ProviderRow {
    bool connected = false;
    QString state;
    // The state's text colour.
    ColorPair stateColor;
    QString folderLine;
    // The remove button's help; none while not connected (no remove button).
    std::optional<QString> removeHelp;
    QString connectTitle;
    bool connectEnabled = true;
    // The switch's accessibility label.
    QString switchLabel;
    friend bool operator==(const ProviderRow&, const ProviderRow&) = default;
};
ProviderRow providerRow(AgentLogProvider provider, bool enabled, const std::optional<AgentLogLocation>& location,
                        bool isConnecting, const QString& homeDirectory);

// `path` with the home folder written as "~": the folder itself, or anything inside it.
QString abbreviatedPath(const QString& path, const QString& homeDirectory);

// The scan status line: the snapshot's scan message in words true to the sources (the dashboard's
// agent page says the same), else the time since the last update.
QString scanStatus(const AgentUsageSnapshot& agents, const AgentSourceCounts& counts, const QDateTime& now);
// The monitoring row's detail, as a source string (the row looks it up).
QString monitoringDetail(bool monitoringOn);

struct FeedbackLook {
    QString symbol;
    // The symbol's colour, and the message's: a shade of the same hue that reads as text.
    QColor color;
    ColorPair text;
};
FeedbackLook feedbackLook(AgentAuthorizationFeedbackKind kind);

// The platform's standard red of error texts.
QColor errorRed();

} // namespace AgentSettingsModel
