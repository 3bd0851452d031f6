#include "UI/AppNavigation.h"

#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"

#include <QApplication>
#include <QWidget>

AppNavigation& AppNavigation::shared()
{
    static AppNavigation* instance = new AppNavigation;
    return *instance;
}

void AppNavigation::openSettings()
{
    if (QWidget* window = QApplication::activeWindow())
        window->activateWindow();
    Q_EMIT settingsRequested();
}

void AppNavigation::openSettingsPage(const std::optional<QString>& page)
{
    if (page)
        UserDefaults::standard().setString(SettingsKeys::settingsPage, *page);
    openSettings();
}

void AppNavigation::showDashboard()
{
    Q_EMIT showDashboardRequested();
}
