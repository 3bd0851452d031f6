#include "Settings/MenuBarMetricChips.h"

#include "Core/L10n.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "support/TempHome.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using K = MonitorComponentKind;

TEST(MenuBarMetricChips, ClickRewritesTheListInItsNormalForm)
{
    struct Case {
        const char* stored;
        K clicked;
        const char* expected;
    };
    const Case cases[] = {
        {"memory,cpu", K::battery, "cpu,memory,battery"},
        {"icon", K::battery, "battery"},
        {"battery", K::cpu, "cpu,battery"},
        {"cpu", K::cpu, "icon"},
        {"", K::memory, "memory"},
        {" cpu ,\tmemory", K::battery, "cpu,memory,battery"},
        {"disk,cpu,network", K::memory, "cpu,memory"},
        {"tokens", K::cpu, "cpu,agentTokens"},
        {"tokens", K::agentTokens, "icon"},
        {"cpu,cpu,memory", K::battery, "cpu,memory,battery"},
        {"cpu,cpu", K::cpu, "icon"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MenuBarMetricChips::toggled(QString::fromUtf8(c.stored), c.clicked), QString::fromUtf8(c.expected))
            << c.stored << " clicked " << rawValue(c.clicked).toStdString();
}

TEST(MenuBarMetricChips, OnStateAndHelpTextFollowTheStoredList)
{
    TempHome home;
    const QString iconOnly = L10n::string(QStringLiteral("仅图标"));
    struct Case {
        const char* stored;
        QList<K> on;
        QString help;
    };
    const QList<Case> cases = {
        {"icon", {}, iconOnly},
        {"", {}, iconOnly},
        {"memory,cpu", {K::cpu, K::memory}, menuBarTitle(K::memory) + QStringLiteral(" · CPU")},
        {"tokens", {K::agentTokens}, QStringLiteral("Token")},
        {"disk", {}, iconOnly},
    };
    for (const Case& c : cases) {
        const QString stored = QString::fromUtf8(c.stored);
        for (K kind : {K::cpu, K::memory, K::battery, K::agentTokens})
            EXPECT_EQ(MenuBarMetricChips::isOn(stored, kind), c.on.contains(kind)) << c.stored;
        EXPECT_EQ(MenuBarMetricChips::helpText(stored), c.help) << c.stored;
    }
}

TEST(MenuBarMetricChips, ChipsWriteOnlyWhenClicked)
{
    TempHome home;
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setString(SettingsKeys::menuBarMetric, QStringLiteral("memory , cpu"));
    QSignalSpy writes(&defaults, &UserDefaults::changed);

    MenuBarMetricChips chips(defaults);
    chips.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(writes.count(), 0) << "setting up the chips must not rewrite the stored list";
    EXPECT_EQ(defaults.stringValue(SettingsKeys::menuBarMetric), QStringLiteral("memory , cpu"));

    chips.chip(K::battery)->click();
    EXPECT_EQ(defaults.stringValue(SettingsKeys::menuBarMetric), QStringLiteral("cpu,memory,battery"));
    EXPECT_EQ(chips.toolTip(), MenuBarMetricChips::helpText(QStringLiteral("cpu,memory,battery")));
    chips.chip(K::cpu)->click();
    chips.chip(K::memory)->click();
    chips.chip(K::battery)->click();
    EXPECT_EQ(defaults.stringValue(SettingsKeys::menuBarMetric), QStringLiteral("icon"));
}

TEST(MenuBarMetricChips, NothingStoredReadsAsCpu)
{
    TempHome home;
    MenuBarMetricChips chips(UserDefaults::standard());
    chips.chip(K::memory)->click();
    EXPECT_EQ(UserDefaults::standard().stringValue(SettingsKeys::menuBarMetric), QStringLiteral("cpu,memory"));
}
