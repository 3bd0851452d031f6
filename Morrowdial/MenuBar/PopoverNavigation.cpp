#include "MenuBar/PopoverNavigation.h"

#include "MenuBar/AppUpdateChecker.h"
#include "MenuBar/MenuBarActions.h"
#include "UI/AppNavigation.h"

#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"

#include <QTimer>

PopoverNavigation::PopoverNavigation(AppUpdateChecker& updateChecker, QObject* parent)
    : QObject(parent)
    , m_updateChecker(updateChecker)
{
}

void PopoverNavigation::openDashboardOnAgents()
{
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setString(SettingsKeys::agentUsageRange, QStringLiteral("week"));
    defaults.setString(SettingsKeys::dashboardDestination, QStringLiteral("agents"));
    Q_EMIT closeRequested();
    AppNavigation::shared().showDashboard();
}

void PopoverNavigation::openDashboard()
{
    Q_EMIT closeRequested();
    AppNavigation::shared().showDashboard();
}

void PopoverNavigation::openSettings()
{
    Q_EMIT closeRequested();
    AppNavigation::shared().openSettingsPage(std::nullopt);
}

void PopoverNavigation::showAbout()
{
    Q_EMIT closeRequested();
    // The About box runs its own loop; let the popover finish closing first.
    QTimer::singleShot(0, &AppNavigation::shared(), [] { MenuBarActions::showAbout(); });
}

void PopoverNavigation::checkForUpdates()
{
    Q_EMIT closeRequested();
    m_updateChecker.check();
}

void PopoverNavigation::quit()
{
    MenuBarActions::quitApp();
}
