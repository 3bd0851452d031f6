#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

class UserDefaults;

// Every settings key of the program, the group suite and the values that serve as defaults.
namespace SettingsKeys {

inline const QString appTheme = QStringLiteral("settings.appTheme");
inline const QString appLanguage = QStringLiteral("settings.appLanguage");
inline const QString launchAtLogin = QStringLiteral("settings.launchAtLogin");
inline const QString showInDock = QStringLiteral("settings.showInDock");
inline const QString dashboardLayout = QStringLiteral("settings.dashboardLayout.v2");
inline const QString menuBarLayout = QStringLiteral("settings.menuBarLayout.v2");
inline const QString defaultMenuBarStyle = QStringLiteral("systemTrio");
inline const QString dashboardDestination = QStringLiteral("navigation.dashboardDestination");
inline const QString agentUsageRange = QStringLiteral("navigation.agentUsageRange");
inline const QString menuBarStyle = QStringLiteral("settings.menuBar.style");
inline const QString compactIconColor = QStringLiteral("settings.menuBar.color");
inline const QString compactIconArc = QStringLiteral("settings.menuBar.volumeArc");
inline const QString compactIconSize = QStringLiteral("settings.menuBar.iconSize");
inline const QString compactIconStroke = QStringLiteral("settings.menuBar.stroke");
inline const QString compactIconSymbol = QStringLiteral("settings.menuBar.symbol");
inline const QString compactAudioSymbol = QStringLiteral("settings.menuBar.audioSymbol");
inline const QString quickStatusPanel = QStringLiteral("settings.quickStatusPanel");
inline const QString menuBarMetric = QStringLiteral("settings.menuBarMetric");
inline const QString tokenMonitoringEnabled = QStringLiteral("settings.agentTokens.enabled");
inline const QString codexMonitoringEnabled = QStringLiteral("settings.agentTokens.codex");
inline const QString claudeMonitoringEnabled = QStringLiteral("settings.agentTokens.claude");
inline const QString qwenOfficeMonitoringEnabled = QStringLiteral("settings.agentTokens.qwenOffice");
inline const QString workBuddyMonitoringEnabled = QStringLiteral("settings.agentTokens.workBuddy");
inline const QString opencodeMonitoringEnabled = QStringLiteral("settings.agentTokens.opencode");
inline const QString hermesMonitoringEnabled = QStringLiteral("settings.agentTokens.hermes");
inline const QString openclawMonitoringEnabled = QStringLiteral("settings.agentTokens.openclaw");
inline const QString piMonitoringEnabled = QStringLiteral("settings.agentTokens.pi");
inline const QString refreshInterval = QStringLiteral("settings.refreshInterval");
inline const QString settingsPage = QStringLiteral("settings.selectedPage");
inline const QString onboardingVersion = QStringLiteral("onboarding.completedVersion");
// Set once the widgets' login entry was written for the user (home-prefix installs): from then on
// a removed entry stays removed.
inline const QString widgetsAutostartWritten = QStringLiteral("autostart.widgetsEntryWritten");
inline constexpr int currentOnboardingVersion = 1;
inline const QString sharedSuiteName = QStringLiteral("group.com.qvr.Morrowdial");
inline const QString sharedSnapshotKey = QStringLiteral("monitor.snapshot.v1");
inline const QString sharedLanguageKey = QStringLiteral("settings.appLanguage");

// Defaults declared where views bind the keys; one table so every reader agrees.
inline constexpr bool defaultLaunchAtLogin = false;
inline constexpr bool defaultShowInDock = true;
inline const QString defaultAppTheme = QStringLiteral("light");
inline const QString defaultAppLanguage = QStringLiteral("zh-Hans");
inline const QString defaultDashboardDestination = QStringLiteral("overview");
inline const QString defaultAgentUsageRange = QStringLiteral("today");
inline constexpr bool defaultCompactIconColor = true;
inline constexpr bool defaultCompactIconArc = false;
inline constexpr double defaultCompactIconSize = 22.0;
inline constexpr double defaultCompactIconStroke = 1.8;
inline const QString defaultCompactIconSymbol = QStringLiteral("waveform.path.ecg");
inline constexpr bool defaultCompactAudioSymbol = true;
inline const QString defaultMenuBarMetric = QStringLiteral("cpu");
inline constexpr double defaultRefreshInterval = 2.0;
inline const QString defaultSettingsPage = QStringLiteral("general");
inline constexpr int defaultOnboardingVersion = 0;

// The 14 values the store registers when it is created.
QVariantMap registeredDefaults();

// The keys whose presence shows that the user had the program before onboarding existed, in
// the order they are searched.
QStringList earlierKeys();

// Marks onboarding as done for a user who had the program before onboarding existed. A null
// `defaults` means the standard domain; an empty `bundleIdentifier` stops at once.
void prepareOnboardingForLaunch(UserDefaults* defaults = nullptr,
                                const QString& bundleIdentifier = QStringLiteral("com.qvr.Morrowdial"));

} // namespace SettingsKeys
