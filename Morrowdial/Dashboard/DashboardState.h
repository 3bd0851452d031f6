#pragma once

#include "Dashboard/DashboardDestination.h"

#include "AgentUsage/AgentLogProvider.h"

#include <QList>
#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>

class UserDefaults;

// What the dashboard needs from the rest of the program, handed in as plain callbacks so the
// dashboard does not depend on the store, the folder-connection flow or the settings window.
// An empty callback does nothing.
struct DashboardServices {
    std::function<void()> refreshAll;
    std::function<void()> refreshAgents;
    std::function<void()> openSettings;
    // Clears the tour's connection message.
    std::function<void()> clearConnectionFeedback;
    // The agents found on the machine, in catalogue order.
    std::function<QList<AgentLogProvider>()> detectedProviders;
    // Whether the agent's log folder is connected.
    std::function<bool(AgentLogProvider)> hasFolder;
    // Connects the folders of the given agents one after another and calls `done` when the flow
    // ends, whatever its outcome. Without it the flow ends at once.
    std::function<void(const QList<AgentLogProvider>&, std::function<void()> done)> connectInSequence;
    // Closes the folder chooser of a connection flow that is under way, which then ends.
    std::function<void()> cancelConnection;
};

// The dashboard's own state: the page selection kept in step with
// "navigation.dashboardDestination", and the onboarding tour. It outlives the widgets, which are
// rebuilt on every language change, and is driven by tests without any widget.
class DashboardState : public QObject {
    Q_OBJECT
public:
    static constexpr int delayedStartMilliseconds = 550;

    explicit DashboardState(UserDefaults& defaults, DashboardServices services = {}, QObject* parent = nullptr);

    std::optional<DashboardDestination> selection() const { return m_selection; }
    // The page shown: the selection, or the overview while nothing is selected.
    DashboardDestination shownPage() const { return m_selection.value_or(DashboardDestination::overview); }
    void setSelection(std::optional<DashboardDestination> selection);

    std::optional<DashboardOnboardingStep> onboardingStep() const { return m_step; }
    // How long the last change of the step animates: the tour appearing 280 ms, a step forward
    // or back 240 ms, closing 200 ms (ease-out); 0 for a closed window. The window leaves out the
    // animation under reduce motion.
    int onboardingChangeMilliseconds() const { return m_stepChangeMilliseconds; }
    bool onboardingPulse() const { return m_pulse; }
    bool isDelayedStartPending() const { return m_delayedStart.isActive(); }

    // The window's content appeared (first time, or rebuilt for a new language).
    void contentAppeared();
    // The window was closed. A tour under way is dropped without counting as finished, so it
    // starts again from its first step the next time the content appears; a pending start goes,
    // and so does the folder chooser of a connection flow under way.
    void contentClosed();
    // Escape: ends a showing tour, else nothing.
    void exitCommand();
    void languageChanged();

    void startOnboarding();
    void moveOnboardingForward();
    void moveOnboardingBack();
    void finishOnboarding();
    void finishOnboardingAndOpenSettings();
    void connectAgentsFromOnboarding();
    void refreshAll();
    // The sidebar's settings button: opens the settings window on its stored page.
    void openSettings();

    QList<AgentLogProvider> onboardingProviders() const;
    QList<AgentLogProvider> onboardingMissingProviders() const;

Q_SIGNALS:
    void selectionChanged();
    void onboardingChanged();
    void pulseChanged();

private:
    void showOnboardingStep(DashboardOnboardingStep step);
    void setPulse(bool on);
    void onSettingChanged(const QString& key);
    int completedVersion() const;
    // Whether the tour starts by itself: the settings read, the tour never finished, none showing.
    bool tourIsDue() const;

    UserDefaults& m_defaults;
    DashboardServices m_services;
    std::optional<DashboardDestination> m_selection = DashboardDestination::overview;
    std::optional<DashboardOnboardingStep> m_step;
    bool m_pulse = false;
    int m_stepChangeMilliseconds = 0;
    bool m_contentShown = false;
    QTimer m_delayedStart;
};
