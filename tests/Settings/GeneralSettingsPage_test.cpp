#include "Settings/GeneralSettingsPage.h"
#include "Settings/SettingsGroup.h"
#include "UI/SegmentedControl.h"
#include "UI/ToggleSwitch.h"

#include "Core/L10n.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "support/TempHome.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>

#include <algorithm>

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

TEST(GeneralSettingsPage, FailedLoginChangeShowsTheRealStateAndTheErrorsOwnText)
{
    TempHome home;
    bool desktopHasIt = false; // what the autostart folder holds
    bool refuse = true;
    QList<bool> asked;
    GeneralSettingsServices services;
    services.launchAtLoginEnabled = [&] { return desktopHasIt; };
    services.setLaunchAtLogin = [&](bool enabled, QString* errorText) {
        asked << enabled;
        if (refuse) {
            *errorText = QStringLiteral("Permission denied: ~/.config/autostart");
            return false;
        }
        desktopHasIt = enabled;
        return true;
    };
    GeneralSettingsPage page(services);
    page.show();
    EXPECT_FALSE(page.loginSwitch()->isChecked());
    EXPECT_FALSE(page.loginError()->isVisible());

    page.loginSwitch()->click();
    EXPECT_EQ(asked, QList<bool>{true});
    EXPECT_FALSE(page.loginSwitch()->isChecked()) << "the state the desktop reports, not the one asked for";
    EXPECT_TRUE(page.loginError()->isVisible());
    EXPECT_EQ(page.loginError()->text(), QStringLiteral("Permission denied: ~/.config/autostart"));
    EXPECT_FALSE(UserDefaults::standard().contains(SettingsKeys::launchAtLogin)) << "the preference is left as it was";

    // The entry appeared anyway (another program wrote it) and the next change fails: the switch
    // follows the desktop.
    desktopHasIt = true;
    page.loginSwitch()->click();
    EXPECT_TRUE(page.loginSwitch()->isChecked());
    EXPECT_TRUE(page.loginError()->isVisible());

    refuse = false;
    page.loginSwitch()->click();
    EXPECT_FALSE(page.loginSwitch()->isChecked());
    EXPECT_FALSE(page.loginError()->isVisible()) << "a success clears the error";
    ASSERT_TRUE(UserDefaults::standard().contains(SettingsKeys::launchAtLogin));
    EXPECT_FALSE(UserDefaults::standard().boolValue(SettingsKeys::launchAtLogin));
    page.loginSwitch()->click();
    EXPECT_TRUE(page.loginSwitch()->isChecked());
    EXPECT_TRUE(UserDefaults::standard().boolValue(SettingsKeys::launchAtLogin));
}

// The desktop took the change but the settings file cannot be written: the row says so, with the
// text the row has for its failures.
TEST(GeneralSettingsPage, AChangeThatCannotBeStoredShowsTheRowsError)
{
    TempHome home;
    // A file where the settings folder belongs fails every write, even for root.
    QFile blocker(home.configHome() + QStringLiteral("/com.qvr.Morrowdial"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    GeneralSettingsServices services;
    bool desktopHasIt = false;
    services.launchAtLoginEnabled = [&] { return desktopHasIt; };
    services.setLaunchAtLogin = [&](bool enabled, QString*) {
        desktopHasIt = enabled;
        return true;
    };
    services.setTaskbarVisible = [](bool) { return true; };
    GeneralSettingsPage page(services);
    page.show();

    page.loginSwitch()->click();
    EXPECT_TRUE(page.loginSwitch()->isChecked()) << "the desktop's state";
    EXPECT_TRUE(page.loginError()->isVisible());
    EXPECT_EQ(page.loginError()->text(), UserDefaults::standard().lastWriteError());
    EXPECT_FALSE(page.loginError()->text().isEmpty());

    page.taskbarSwitch()->click();
    EXPECT_TRUE(page.taskbarError()->isVisible());
    EXPECT_EQ(page.taskbarError()->text(), L10n::string(QStringLiteral("无法更新 Dock 显示状态，请重新打开应用后再试")));
}

TEST(GeneralSettingsPage, LoginRowReadsTheDesktopWhenBuiltAndSaysSoWithoutAService)
{
    TempHome home;
    UserDefaults::standard().setBool(SettingsKeys::launchAtLogin, false);
    GeneralSettingsServices services;
    services.launchAtLoginEnabled = [] { return true; };
    GeneralSettingsPage on(services);
    EXPECT_TRUE(on.loginSwitch()->isChecked()) << "the desktop's state, not the stored preference";

    GeneralSettingsPage none({});
    none.show();
    none.loginSwitch()->click();
    EXPECT_FALSE(none.loginSwitch()->isChecked());
    EXPECT_TRUE(none.loginError()->isVisible());
    EXPECT_EQ(none.loginError()->text(), L10n::string(QStringLiteral("当前系统版本暂不支持开机自启。")));
}

TEST(GeneralSettingsPage, EmbedsTheIconPanelBetweenTheUpdateAndDisplayCards)
{
    TempHome home;
    int built = 0;
    GeneralSettingsServices services;
    services.makeIconPanel = [&built] {
        ++built;
        auto* panel = new QLabel(QStringLiteral("icon panel"));
        panel->setObjectName(QStringLiteral("iconPanel"));
        return panel;
    };
    GeneralSettingsPage page(services);
    page.show();
    ASSERT_EQ(built, 1);
    QWidget* panel = page.iconPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->objectName(), QStringLiteral("iconPanel"));
    EXPECT_TRUE(panel->isVisible());

    // Cards in the page column, top to bottom: privacy, updates, the panel, display, running.
    QList<QWidget*> column;
    for (QWidget* child : panel->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isVisible())
            column.append(child);
    }
    std::sort(column.begin(), column.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
    const qsizetype at = column.indexOf(panel);
    ASSERT_EQ(at, 2);
    EXPECT_EQ(qobject_cast<SettingsGroup*>(column.at(1))->title(), QStringLiteral("应用更新"));
    EXPECT_EQ(qobject_cast<SettingsGroup*>(column.at(3))->title(), QStringLiteral("显示"));
}
