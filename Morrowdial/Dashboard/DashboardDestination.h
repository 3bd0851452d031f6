#pragma once

#include <QList>
#include <QString>

#include <optional>

// The pages of the dashboard, in sidebar order. The raw values are what
// "navigation.dashboardDestination" stores.
enum class DashboardDestination { overview, system, agents, screenTime, components };

namespace DashboardDestinations {
const QList<DashboardDestination>& allCases();
QString rawValue(DashboardDestination destination);
// Exact, case-sensitive match of one of the five raw values; anything else is nothing.
std::optional<DashboardDestination> fromRawValue(const QString& rawValue);
// The Chinese source text of the sidebar title (look it up with L10n when drawing).
QString titleKey(DashboardDestination destination);
QString symbol(DashboardDestination destination);
} // namespace DashboardDestinations

// The steps of the onboarding tour; the raw values are 0 to 5.
enum class DashboardOnboardingStep { welcome = 0, overview = 1, system = 2, agents = 3, components = 4, setup = 5 };

namespace DashboardOnboardingSteps {
const QList<DashboardOnboardingStep>& allCases();
std::optional<DashboardOnboardingStep> fromRawValue(int rawValue);
// The page a step selects when shown; nothing for the welcome step, which keeps the page.
std::optional<DashboardDestination> page(DashboardOnboardingStep step);
// The sidebar row a step highlights; nothing for welcome and setup.
std::optional<DashboardDestination> highlightedRow(DashboardOnboardingStep step);
// Setup points at the settings button instead of a row.
bool highlightsSettingsButton(DashboardOnboardingStep step);
std::optional<DashboardOnboardingStep> next(DashboardOnboardingStep step);
std::optional<DashboardOnboardingStep> previous(DashboardOnboardingStep step);
} // namespace DashboardOnboardingSteps
