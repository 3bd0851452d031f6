#include "Core/DashboardLayoutStorage.h"
#include "Core/SettingsKeys.h"
#include "support/TempHome.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

using K = MonitorComponentKind;
using S = DashboardCardSize;
using P = ComponentPlacement;

namespace {

// "cpu S on" per card, one space-separated triple per card, joined by ", ".
QString describe(const DashboardLayout& layout)
{
    QStringList cards;
    for (const DashboardCardConfig& card : layout) {
        cards.append(rawValue(card.kind) + (card.size == S::small ? QStringLiteral(" S ") : QStringLiteral(" L "))
            + (card.isEnabled ? QStringLiteral("on") : QStringLiteral("off")));
    }
    return cards.join(QStringLiteral(", "));
}

const QString kDashboardDefault = QStringLiteral(
    "agentTokens L on, agentLimits L on, cpu S on, memory S on, battery S on, disk S on, network L on, "
    "fan S on, wifi S off, audio S off");
const QString kMenuBarDefault = QStringLiteral(
    "agentTokens L on, cpu S on, memory S on, battery S on, agentLimits S on, disk L off, network L off, "
    "fan S off, wifi S off, audio S off");

QString defaultDescription(P placement)
{
    return placement == P::dashboard ? kDashboardDefault : kMenuBarDefault;
}

struct LoadCase {
    const char* name;
    std::optional<QByteArray> data;
    P placement;
    QString expected; // empty: the placement's default layout
};

class LayoutLoad : public ::testing::TestWithParam<LoadCase> {};

} // namespace

TEST(DashboardLayoutStorage, DefaultLayoutsHoldEveryKindOnce)
{
    EXPECT_EQ(describe(DashboardLayoutStorage::defaultLayout(P::dashboard)), kDashboardDefault);
    EXPECT_EQ(describe(DashboardLayoutStorage::defaultLayout(P::menuBar)), kMenuBarDefault);
}

TEST_P(LayoutLoad, ReadsTolerantlyAndAlwaysGivesTenKinds)
{
    const LoadCase& c = GetParam();
    const DashboardLayout layout = DashboardLayoutStorage::load(c.data, c.placement);
    EXPECT_EQ(describe(layout), c.expected.isEmpty() ? defaultDescription(c.placement) : c.expected);
    EXPECT_EQ(layout.size(), 10);
}

INSTANTIATE_TEST_SUITE_P(StoredData, LayoutLoad,
    ::testing::Values(
        LoadCase{"Absent", std::nullopt, P::menuBar, {}},
        LoadCase{"EmptyData", QByteArray(), P::dashboard, {}},
        LoadCase{"EmptyArray", QByteArray("[]"), P::dashboard, {}},
        LoadCase{"NotJson", QByteArray("cpu,memory"), P::menuBar, {}},
        LoadCase{"TruncatedJson", QByteArray(R"([{"kind":"cpu","size":"small","isEnabled":true})"), P::menuBar, {}},
        LoadCase{"TopLevelObject", QByteArray(R"({"kind":"cpu","size":"small","isEnabled":true})"), P::menuBar, {}},
        LoadCase{"ElementNotObject", QByteArray(R"([{"kind":"cpu","size":"small","isEnabled":true},"fan"])"),
            P::menuBar, {}},
        LoadCase{"OneUnknownSizeRejectsAll",
            QByteArray(R"([{"kind":"fan","size":"large","isEnabled":false},{"kind":"cpu","size":"medium","isEnabled":true}])"),
            P::dashboard, {}},
        LoadCase{"MissingMember", QByteArray(R"([{"kind":"fan","size":"large"}])"), P::dashboard, {}},
        LoadCase{"EnabledAsNumber", QByteArray(R"([{"kind":"fan","size":"large","isEnabled":1}])"), P::dashboard, {}},
        LoadCase{"KindAsNull", QByteArray(R"([{"kind":null,"size":"large","isEnabled":true}])"), P::dashboard, {}},
        LoadCase{"SizeCaseMatters", QByteArray(R"([{"kind":"fan","size":"Large","isEnabled":true}])"), P::dashboard, {}},
        LoadCase{"QuickStatusAlone", QByteArray(R"([{"kind":"quickStatus","size":"large","isEnabled":true}])"),
            P::menuBar,
            QStringLiteral("wifi L on, audio L on, agentTokens L on, cpu S on, memory S on, battery S on, "
                           "agentLimits S on, disk L off, network L off, fan S off")},
        LoadCase{"QuickStatusThenExplicitWifi",
            QByteArray(R"([{"kind":"quickStatus","size":"small","isEnabled":true},{"kind":"wifi","size":"large","isEnabled":false}])"),
            P::menuBar,
            QStringLiteral("audio S on, wifi L off, agentTokens L on, cpu S on, memory S on, battery S on, "
                           "agentLimits S on, disk L off, network L off, fan S off")},
        LoadCase{"QuickStatusWithBothNamed",
            QByteArray(R"([{"kind":"audio","size":"large","isEnabled":false},{"kind":"quickStatus","size":"small","isEnabled":true},{"kind":"wifi","size":"small","isEnabled":false}])"),
            P::dashboard,
            QStringLiteral("audio L off, wifi S off, agentTokens L on, agentLimits L on, cpu S on, memory S on, "
                           "battery S on, disk S on, network L on, fan S on")},
        LoadCase{"DuplicateFirstWins",
            QByteArray(R"([{"kind":"fan","size":"large","isEnabled":false},{"kind":"cpu","size":"large","isEnabled":false},{"kind":"cpu","size":"small","isEnabled":true}])"),
            P::dashboard,
            QStringLiteral("fan L off, cpu L off, agentTokens L on, agentLimits L on, memory S on, battery S on, "
                           "disk S on, network L on, wifi S off, audio S off")},
        LoadCase{"UnknownKindDropped",
            QByteArray(R"([{"kind":"gpu","size":"large","isEnabled":true},{"kind":"Disk","size":"large","isEnabled":true},{"kind":"disk","size":"large","isEnabled":false}])"),
            P::menuBar,
            QStringLiteral("disk L off, agentTokens L on, cpu S on, memory S on, battery S on, agentLimits S on, "
                           "network L off, fan S off, wifi S off, audio S off")},
        LoadCase{"OnlyUnknownKindsGiveDefaultOrder",
            QByteArray(R"([{"kind":"gpu","size":"large","isEnabled":true}])"), P::menuBar, {}},
        LoadCase{"ExtraMembersAndOrderIgnored",
            QByteArray(R"([{"isEnabled":true,"note":"x","size":"large","kind":"memory"}])"), P::menuBar,
            QStringLiteral("memory L on, agentTokens L on, cpu S on, battery S on, agentLimits S on, disk L off, "
                           "network L off, fan S off, wifi S off, audio S off")}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST(DashboardLayoutStorage, EncodesTheExactStoredFormAndReadsItBack)
{
    const DashboardLayout layout{{K::cpu, S::small, true}, {K::wifi, S::large, false}};
    EXPECT_EQ(DashboardLayoutStorage::encode(layout),
        QByteArray(R"([{"kind":"cpu","size":"small","isEnabled":true},{"kind":"wifi","size":"large","isEnabled":false}])"));
    EXPECT_EQ(DashboardLayoutStorage::encode({}), QByteArray("[]"));

    DashboardLayout edited = DashboardLayoutStorage::defaultLayout(P::dashboard);
    std::reverse(edited.begin(), edited.end());
    edited[3].isEnabled = false;
    edited[4].size = S::large;
    EXPECT_EQ(DashboardLayoutStorage::load(DashboardLayoutStorage::encode(edited), P::menuBar), edited);
}

namespace {

QByteArray cards(const char* json)
{
    return QByteArray(json);
}

} // namespace

TEST(DashboardLayoutStorage, MigrationFoldsALegacySwitchIntoTheDefaultPopoverLayout)
{
    TempHome home;
    UserDefaults& d = UserDefaults::standard();
    d.setBool(SettingsKeys::quickStatusPanel, true);

    DashboardLayoutStorage::migrateLegacyQuickStatus(d);

    EXPECT_FALSE(d.contains(SettingsKeys::quickStatusPanel));
    EXPECT_FALSE(d.contains(SettingsKeys::dashboardLayout));
    const std::optional<QByteArray> stored = d.data(SettingsKeys::menuBarLayout);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(describe(DashboardLayoutStorage::load(stored, P::menuBar)),
        QStringLiteral("agentTokens L on, cpu S on, memory S on, battery S on, agentLimits S on, disk L off, "
                       "network L off, fan S off, wifi S on, audio S on"));
}

namespace {

struct MigrationCase {
    const char* name;
    std::optional<QByteArray> dashboard;
    std::optional<QByteArray> menuBar;
    std::optional<bool> legacySwitch;
    std::optional<QString> dashboardAfter; // nullopt: key stays absent / untouched
    std::optional<QString> menuBarAfter;
};

class LayoutMigration : public ::testing::TestWithParam<MigrationCase> {};

} // namespace

TEST_P(LayoutMigration, RewritesOnlyLegacyLayoutsAndDropsTheSwitch)
{
    const MigrationCase& c = GetParam();
    TempHome home;
    UserDefaults& d = UserDefaults::standard();
    if (c.dashboard)
        d.setData(SettingsKeys::dashboardLayout, *c.dashboard);
    if (c.menuBar)
        d.setData(SettingsKeys::menuBarLayout, *c.menuBar);
    if (c.legacySwitch)
        d.setBool(SettingsKeys::quickStatusPanel, *c.legacySwitch);

    DashboardLayoutStorage::migrateLegacyQuickStatus(d);

    EXPECT_FALSE(d.contains(SettingsKeys::quickStatusPanel));
    // A rewritten layout is stored in the current form, with no legacy card left; any other
    // layout keeps its bytes, unreadable or not.
    if (c.dashboardAfter) {
        const QByteArray data = d.data(SettingsKeys::dashboardLayout).value_or(QByteArray());
        EXPECT_EQ(describe(DashboardLayoutStorage::load(data, P::dashboard)), *c.dashboardAfter);
        EXPECT_FALSE(data.contains("quickStatus"));
    } else {
        EXPECT_EQ(d.data(SettingsKeys::dashboardLayout), c.dashboard);
    }
    if (c.menuBarAfter) {
        const QByteArray data = d.data(SettingsKeys::menuBarLayout).value_or(QByteArray());
        EXPECT_EQ(describe(DashboardLayoutStorage::load(data, P::menuBar)), *c.menuBarAfter);
        EXPECT_FALSE(data.contains("quickStatus"));
    } else {
        EXPECT_EQ(d.data(SettingsKeys::menuBarLayout), c.menuBar);
    }

    // Running it again changes nothing.
    const auto dashboardBefore = d.data(SettingsKeys::dashboardLayout);
    const auto menuBarBefore = d.data(SettingsKeys::menuBarLayout);
    QSignalSpy spy(&d, &UserDefaults::changed);
    DashboardLayoutStorage::migrateLegacyQuickStatus(d);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(d.data(SettingsKeys::dashboardLayout), dashboardBefore);
    EXPECT_EQ(d.data(SettingsKeys::menuBarLayout), menuBarBefore);
}

INSTANTIATE_TEST_SUITE_P(Settings, LayoutMigration,
    ::testing::Values(
        MigrationCase{"NothingStored", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        MigrationCase{"CurrentLayoutsUntouched",
            cards(R"([{"kind":"fan","size":"large","isEnabled":true}])"),
            cards(R"([{"kind":"wifi","size":"large","isEnabled":true}])"), std::nullopt, std::nullopt, std::nullopt},
        MigrationCase{"LegacySwitchFalseKeepsExplicitAudio", std::nullopt,
            cards(R"([{"kind":"audio","size":"large","isEnabled":true},{"kind":"cpu","size":"large","isEnabled":true}])"),
            false, std::nullopt,
            QStringLiteral("audio L on, cpu L on, agentTokens L on, memory S on, battery S on, agentLimits S on, "
                           "disk L off, network L off, fan S off, wifi S off")},
        MigrationCase{"LegacySwitchKeepsExplicitWifi", std::nullopt,
            cards(R"([{"kind":"wifi","size":"small","isEnabled":false},{"kind":"cpu","size":"small","isEnabled":true}])"),
            true, std::nullopt,
            QStringLiteral("wifi S off, cpu S on, agentTokens L on, memory S on, battery S on, agentLimits S on, "
                           "disk L off, network L off, fan S off, audio S on")},
        MigrationCase{"QuickStatusCardIgnoresTheSwitch", std::nullopt,
            cards(R"([{"kind":"quickStatus","size":"small","isEnabled":true}])"), false, std::nullopt,
            QStringLiteral("wifi S on, audio S on, agentTokens L on, cpu S on, memory S on, battery S on, "
                           "agentLimits S on, disk L off, network L off, fan S off")},
        MigrationCase{"DashboardQuickStatusExpandedSwitchNotApplied",
            cards(R"([{"kind":"cpu","size":"large","isEnabled":true},{"kind":"quickStatus","size":"small","isEnabled":false}])"),
            std::nullopt, true,
            QStringLiteral("cpu L on, wifi S off, audio S off, agentTokens L on, agentLimits L on, memory S on, "
                           "battery S on, disk S on, network L on, fan S on"),
            QStringLiteral("agentTokens L on, cpu S on, memory S on, battery S on, agentLimits S on, disk L off, "
                           "network L off, fan S off, wifi S on, audio S on")},
        // Only the popover's unreadable layout is replaced, and only because the switch is there.
        MigrationCase{"UnreadablePopoverReplacedWhenSwitchPresent", cards("not json"), cards("{oops"), true,
            std::nullopt,
            QStringLiteral("agentTokens L on, cpu S on, memory S on, battery S on, agentLimits S on, disk L off, "
                           "network L off, fan S off, wifi S on, audio S on")},
        MigrationCase{"UnreadableLayoutsKeptWithoutSwitch", cards("not json"), cards("{oops"), std::nullopt,
            std::nullopt, std::nullopt}),
    [](const ::testing::TestParamInfo<MigrationCase>& info) { return std::string(info.param.name); });

TEST(DashboardLayoutStorage, ConnectionOrAudioCardsAreFoundInEitherLayout)
{
    struct Case {
        std::optional<QByteArray> dashboard;
        std::optional<QByteArray> menuBar;
        bool expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, false},
        {cards("garbage"), cards("[]"), false},
        {cards(R"([{"kind":"wifi","size":"small","isEnabled":false},{"kind":"audio","size":"small","isEnabled":false}])"),
            std::nullopt, false},
        {cards(R"([{"kind":"wifi","size":"small","isEnabled":true}])"), std::nullopt, true},
        {std::nullopt, cards(R"([{"kind":"audio","size":"large","isEnabled":true}])"), true},
        {cards(R"([{"kind":"fan","size":"small","isEnabled":true}])"),
            cards(R"([{"kind":"quickStatus","size":"small","isEnabled":true}])"), true},
        // One bad element hides the enabled card along with the whole layout.
        {cards(R"([{"kind":"wifi","size":"small","isEnabled":true},{"kind":"cpu","size":"tiny","isEnabled":true}])"),
            std::nullopt, false},
    };
    for (const Case& c : cases) {
        TempHome home;
        UserDefaults& d = UserDefaults::standard();
        if (c.dashboard)
            d.setData(SettingsKeys::dashboardLayout, *c.dashboard);
        if (c.menuBar)
            d.setData(SettingsKeys::menuBarLayout, *c.menuBar);
        EXPECT_EQ(DashboardLayoutStorage::hasConnectionOrAudioCards(d), c.expected)
            << c.dashboard.value_or("-").constData() << " | " << c.menuBar.value_or("-").constData();
    }
}
