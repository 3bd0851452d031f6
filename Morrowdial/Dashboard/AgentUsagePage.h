#pragma once

#include "AgentUsage/AgentAuthorizationCoordinator.h"
#include "AgentUsage/AgentLogProvider.h"
#include "Core/AgentProviderUsage.h"
#include "Core/AgentUsageRange.h"
#include "Dashboard/AgentLogFolderGuideModel.h"
#include "Dashboard/AgentUsagePageModel.h"
#include "UI/DashboardScrollPage.h"

#include <QList>
#include <QPointer>

#include <memory>

class AgentCardGrid;
class AgentLogAccessManager;
class AgentLogFolderGuide;
class AgentUsageSummaryPanel;
class Clock;
class MonitorStore;
class ProviderUsageCard;
class QLabel;
class QVBoxLayout;
class UserDefaults;

// What the page reads besides the store; each null or empty member takes the program's own.
struct AgentUsagePageContext {
    UserDefaults* defaults = nullptr;               // the standard settings
    AgentLogAccessManager* accessManager = nullptr; // AgentLogAccessManager::shared()
    const Clock* clock = nullptr;                   // the system clock
    QString homeDirectory;                          // the real user's home, for "~"
};

// The dashboard's agent usage page: the summary for the chosen range, one usage card per
// detected agent, the log-folder guide and the privacy note. Built anew for every visit, with an
// authorization coordinator of its own. A folder flow started here runs to its end and asks the
// store for a scan even when the page is gone by then (another page chosen in the dashboard);
// closing the dashboard cancels it.
class AgentUsagePage : public DashboardScrollPage {
    Q_OBJECT
public:
    explicit AgentUsagePage(MonitorStore& store, QWidget* parent = nullptr);
    AgentUsagePage(MonitorStore& store, AgentUsagePageContext context, QWidget* parent = nullptr);
    ~AgentUsagePage() override;

    bool isProviderEnabled(AgentLogProvider provider) const;
    AgentProviderUsage usage(AgentLogProvider provider) const;
    AgentUsageRange usageRange() const;

    // The provider sets, computed afresh on every call.
    AgentProviderSets providerSets() const;
    QList<AgentLogProvider> enabledProviders() const { return providerSets().enabledProviders; }
    QList<AgentLogProvider> disabledProviders() const { return providerSets().disabledProviders; }
    QList<AgentLogProvider> missingProviders() const { return providerSets().missingProviders; }
    int readyProviderCount() const { return providerSets().readyProviderCount; }
    QList<AgentLogProvider> undetectedProviders() const { return providerSets().undetectedProviders; }

    // Connects one agent's folder, switching the agent on first when asked; then a scan.
    void authorize(AgentLogProvider provider, bool enablingIfNeeded);
    // Connects the folders of every enabled agent still without one, in order; then a scan.
    void authorizePendingProviders();

    AgentAuthorizationCoordinator& authorization() const { return *m_authorization; }
    AgentUsageSummaryPanel* summaryPanel() const { return m_summary; }
    AgentLogFolderGuide* authorizationGuide() const { return m_guide; }
    // Null while no agent is detected.
    QWidget* cardsSection() const;
    QList<ProviderUsageCard*> cards() const;
    // The empty-state text shown, or nothing while the card is hidden.
    std::optional<QString> emptyStateText() const;
    QString cardsSubtitle() const { return m_cardsSubtitle; }

private:
    void render();
    void onSettingChanged(const QString& key);
    std::optional<AgentLogLocation> location(AgentLogProvider provider) const;

    MonitorStore& m_store;
    UserDefaults& m_defaults;
    AgentLogAccessManager& m_accessManager;
    const Clock& m_clock;
    QString m_homeDirectory;
    // Shared with the completion of a running flow, which keeps it alive past the page.
    std::shared_ptr<AgentAuthorizationCoordinator> m_authorization;

    QVBoxLayout* m_blocks = nullptr;
    AgentUsageSummaryPanel* m_summary = nullptr;
    QWidget* m_cardsSection = nullptr;
    QWidget* m_cardsHeading = nullptr;
    AgentCardGrid* m_grid = nullptr;
    QList<ProviderUsageCard*> m_cards;
    QList<AgentLogProvider> m_cardProviders;
    QWidget* m_connectionSection = nullptr;
    AgentLogFolderGuide* m_guide = nullptr;
    QWidget* m_emptyCard = nullptr;
    QLabel* m_emptyText = nullptr;
    QString m_cardsSubtitle;
};
