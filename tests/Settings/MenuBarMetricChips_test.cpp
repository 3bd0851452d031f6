#include "Settings/MenuBarMetricChips.h"

#include "Core/L10n.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "UI/RowButton.h"
#include "support/TempHome.h"

#include <QAccessible>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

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

// The chips work from the keyboard like the dashboard's rows: Tab reaches one with a ring, the
// arrows walk along the row, and Space or Enter turn the chip on or off. Screen readers see
// check boxes in the chips' states.
TEST(MenuBarMetricChips, ChipsWorkFromTheKeyboard)
{
    TempHome home;
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setString(SettingsKeys::menuBarMetric, QStringLiteral("cpu"));
    MenuBarMetricChips chips(defaults);
    chips.show();
    chips.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&chips));

    QAbstractButton* cpu = chips.chip(K::cpu);
    QAbstractButton* memory = chips.chip(K::memory);
    // An opening window gives the focus without a ring; back-tab brings it with one.
    memory->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(memory, Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), cpu);
    auto* row = qobject_cast<RowButton*>(cpu);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->showsFocusRing());
    QTest::keyClick(cpu, Qt::Key_Right);
    ASSERT_EQ(QApplication::focusWidget(), memory);
    QTest::keyClick(memory, Qt::Key_Return);
    EXPECT_EQ(defaults.stringValue(SettingsKeys::menuBarMetric), QStringLiteral("cpu,memory"));
    QTest::keyClick(memory, Qt::Key_Left);
    ASSERT_EQ(QApplication::focusWidget(), cpu);
    QTest::keyClick(cpu, Qt::Key_Space);
    EXPECT_EQ(defaults.stringValue(SettingsKeys::menuBarMetric), QStringLiteral("memory"));

    for (K kind : {K::cpu, K::memory}) {
        QAccessibleInterface* chip = QAccessible::queryAccessibleInterface(chips.chip(kind));
        ASSERT_NE(chip, nullptr);
        EXPECT_EQ(chip->role(), QAccessible::CheckBox);
        EXPECT_EQ(chip->state().checked, kind == K::memory);
    }
}
