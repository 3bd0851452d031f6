#include "Core/SettingsKeys.h"

#include "Core/UserDefaults.h"

namespace SettingsKeys {

QVariantMap registeredDefaults()
{
    return {
        {appTheme, defaultAppTheme},
        {appLanguage, defaultAppLanguage},
        {menuBarMetric, defaultMenuBarMetric},
        {menuBarStyle, defaultMenuBarStyle},
        {tokenMonitoringEnabled, true},
        {codexMonitoringEnabled, true},
        {claudeMonitoringEnabled, true},
        {qwenOfficeMonitoringEnabled, false},
        {workBuddyMonitoringEnabled, false},
        {opencodeMonitoringEnabled, false},
        {hermesMonitoringEnabled, false},
        {openclawMonitoringEnabled, false},
        {piMonitoringEnabled, false},
        {refreshInterval, defaultRefreshInterval},
    };
}

QStringList earlierKeys()
{
    return {
        appTheme,
        appLanguage,
        launchAtLogin,
        showInDock,
        dashboardLayout,
        menuBarLayout,
        menuBarMetric,
        tokenMonitoringEnabled,
        codexMonitoringEnabled,
        claudeMonitoringEnabled,
        refreshInterval,
        settingsPage,
        QStringLiteral("settings.agentLogs.codex.bookmark.v2"),
        QStringLiteral("settings.agentLogs.claude.bookmark.v2"),
    };
}

void prepareOnboardingForLaunch(UserDefaults* defaults, const QString& bundleIdentifier)
{
    if (bundleIdentifier.isEmpty())
        return;
    UserDefaults& store = defaults ? *defaults : UserDefaults::standard();
    // Only what is actually stored counts: registered defaults say nothing about an earlier user.
    const std::optional<QVariantMap> domain = store.persistentDomain();
    if (!domain)
        return;
    if (domain->contains(onboardingVersion))
        return;
    const QStringList keys = earlierKeys();
    for (const QString& key : keys) {
        if (domain->contains(key)) {
            // The first onboarding is the one an earlier user never needed, whatever the current
            // version is.
            store.setInteger(onboardingVersion, 1);
            return;
        }
    }
}

} // namespace SettingsKeys
