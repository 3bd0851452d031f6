#include "Settings/GeneralSettingsPage.h"
#include "Settings/SettingsPageKit.h"

#include "Core/L10n.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "support/TempHome.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>

#include <gtest/gtest.h>

TEST(GeneralSettingsPage, MetricRowOnlyForTheMetricsLook)
{
    struct Case {
        std::optional<QString> style;
        bool shown;
    };
    const Case cases[] = {
        {std::nullopt, false},
        {QStringLiteral("metrics"), true},
        {QStringLiteral("systemTrio"), false},
        {QStringLiteral("Metrics"), false},
        {QStringLiteral("nonsense"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GeneralSettingsPage::showsMetricChips(c.style), c.shown) << c.style.value_or(QStringLiteral("(none)")).toStdString();

    TempHome home;
    GeneralSettingsPage page({});
    page.show();
    EXPECT_FALSE(page.metricRow()->isVisible());
    UserDefaults::standard().setString(SettingsKeys::menuBarStyle, QStringLiteral("metrics"));
    EXPECT_TRUE(page.metricRow()->isVisible()) << "the icon panel's choice shows the row without leaving the page";
}

TEST(GeneralSettingsPage, RefreshChoiceRestartsTheStoreOnlyWhenTheIntervalChanges)
{
    TempHome home;
    UserDefaults::standard().registerDefaults(SettingsKeys::registeredDefaults());
    int restarts = 0;
    GeneralSettingsServices services;
    services.restartStore = [&restarts] { ++restarts; };
    GeneralSettingsPage page(services);
    page.show();
    EXPECT_EQ(page.refreshPicker()->currentIndex(), 1);

    page.refreshPicker()->activated(1);
    EXPECT_EQ(restarts, 0);
    page.refreshPicker()->activated(2);
    EXPECT_EQ(restarts, 1);
    EXPECT_DOUBLE_EQ(UserDefaults::standard().doubleValue(SettingsKeys::refreshInterval), 5.0);
    EXPECT_EQ(page.refreshPicker()->currentIndex(), 2);

    UserDefaults::standard().setDouble(SettingsKeys::refreshInterval, 3.0);
    EXPECT_EQ(page.refreshPicker()->currentIndex(), -1) << "an interval that is no option selects none";
}

TEST(GeneralSettingsPage, RefusedTaskbarChangeKeepsTheStoredStateAndShowsTheErrorUntilASuccess)
{
    TempHome home;
    bool allow = false;
    QList<bool> asked;
    GeneralSettingsServices services;
    services.setTaskbarVisible = [&](bool visible) {
        asked << visible;
        return allow;
    };
    GeneralSettingsPage page(services);
    page.show();
    EXPECT_TRUE(page.taskbarSwitch()->isChecked());

    page.taskbarSwitch()->click();
    EXPECT_EQ(asked, QList<bool>{false});
    EXPECT_TRUE(page.taskbarSwitch()->isChecked()) << "the switch returns to the stored state";
    EXPECT_FALSE(UserDefaults::standard().contains(SettingsKeys::showInDock));
    EXPECT_TRUE(page.taskbarError()->isVisible());
    EXPECT_EQ(page.taskbarError()->text(), L10n::string(QStringLiteral("无法更新 Dock 显示状态，请重新打开应用后再试")));

    allow = true;
    page.taskbarSwitch()->click();
    EXPECT_FALSE(page.taskbarSwitch()->isChecked());
    EXPECT_FALSE(UserDefaults::standard().boolValue(SettingsKeys::showInDock));
    EXPECT_FALSE(page.taskbarError()->isVisible());
}

TEST(GeneralSettingsPage, ControlsShowStoredValuesWithoutWritingThem)
{
    TempHome home;
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setString(SettingsKeys::appTheme, QStringLiteral("dark"));
    defaults.setString(SettingsKeys::appLanguage, QStringLiteral("en"));
    defaults.setBool(SettingsKeys::showInDock, false);
    defaults.setDouble(SettingsKeys::refreshInterval, 1.0);
    defaults.setString(SettingsKeys::menuBarStyle, QStringLiteral("metrics"));
    defaults.setString(SettingsKeys::menuBarMetric, QStringLiteral("memory, cpu"));
    QSignalSpy writes(&defaults, &UserDefaults::changed);
    GeneralSettingsPage page({});
    page.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(writes.count(), 0);
    EXPECT_EQ(page.themePicker()->currentIndex(), 2);
    EXPECT_EQ(page.languagePicker()->currentIndex(), 2);
    EXPECT_FALSE(page.taskbarSwitch()->isChecked());
    EXPECT_EQ(page.refreshPicker()->currentIndex(), 0);

    page.themePicker()->activated(1);
    EXPECT_EQ(defaults.stringValue(SettingsKeys::appTheme), QStringLiteral("system"));
}
