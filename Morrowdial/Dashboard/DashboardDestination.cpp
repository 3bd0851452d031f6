#include "Dashboard/DashboardDestination.h"

namespace DashboardDestinations {

const QList<DashboardDestination>& allCases()
{
    static const QList<DashboardDestination> cases{DashboardDestination::overview, DashboardDestination::system,
                                                   DashboardDestination::agents, DashboardDestination::screenTime,
                                                   DashboardDestination::components};
    return cases;
}

QString rawValue(DashboardDestination destination)
{
    switch (destination) {
    case DashboardDestination::overview: return QStringLiteral("overview");
    case DashboardDestination::system: return QStringLiteral("system");
    case DashboardDestination::agents: return QStringLiteral("agents");
    case DashboardDestination::screenTime: return QStringLiteral("screenTime");
    case DashboardDestination::components: return QStringLiteral("components");
    }
    return QStringLiteral("overview");
}

std::optional<DashboardDestination> fromRawValue(const QString& raw)
{
    for (DashboardDestination destination : allCases())
        if (rawValue(destination) == raw)
            return destination;
    return std::nullopt;
}

QString titleKey(DashboardDestination destination)
{
    switch (destination) {
    case DashboardDestination::overview: return QStringLiteral("总览");
    case DashboardDestination::system: return QStringLiteral("系统资源");
    case DashboardDestination::agents: return QStringLiteral("Agent 用量");
    case DashboardDestination::screenTime: return QStringLiteral("屏幕时间");
    case DashboardDestination::components: return QStringLiteral("组件管理");
    }
    return QString();
}

QString symbol(DashboardDestination destination)
{
    switch (destination) {
    case DashboardDestination::overview: return QStringLiteral("rectangle.3.group");
    case DashboardDestination::system: return QStringLiteral("cpu");
    case DashboardDestination::agents: return QStringLiteral("sparkles");
    case DashboardDestination::screenTime: return QStringLiteral("clock");
    case DashboardDestination::components: return QStringLiteral("square.grid.2x2");
    }
    return QString();
}

} // namespace DashboardDestinations

namespace DashboardOnboardingSteps {

const QList<DashboardOnboardingStep>& allCases()
{
    static const QList<DashboardOnboardingStep> cases{
        DashboardOnboardingStep::welcome, DashboardOnboardingStep::overview,   DashboardOnboardingStep::system,
        DashboardOnboardingStep::agents,  DashboardOnboardingStep::components, DashboardOnboardingStep::setup};
    return cases;
}

std::optional<DashboardOnboardingStep> fromRawValue(int rawValue)
{
    if (rawValue < 0 || rawValue > 5)
        return std::nullopt;
    return static_cast<DashboardOnboardingStep>(rawValue);
}

std::optional<DashboardDestination> page(DashboardOnboardingStep step)
{
    switch (step) {
    case DashboardOnboardingStep::welcome: return std::nullopt;
    case DashboardOnboardingStep::overview: return DashboardDestination::overview;
    case DashboardOnboardingStep::system: return DashboardDestination::system;
    case DashboardOnboardingStep::agents: return DashboardDestination::agents;
    case DashboardOnboardingStep::components:
    case DashboardOnboardingStep::setup: return DashboardDestination::components;
    }
    return std::nullopt;
}

std::optional<DashboardDestination> highlightedRow(DashboardOnboardingStep step)
{
    if (step == DashboardOnboardingStep::setup)
        return std::nullopt;
    return page(step);
}

bool highlightsSettingsButton(DashboardOnboardingStep step)
{
    return step == DashboardOnboardingStep::setup;
}

std::optional<DashboardOnboardingStep> next(DashboardOnboardingStep step)
{
    return fromRawValue(static_cast<int>(step) + 1);
}

std::optional<DashboardOnboardingStep> previous(DashboardOnboardingStep step)
{
    return fromRawValue(static_cast<int>(step) - 1);
}

} // namespace DashboardOnboardingSteps
