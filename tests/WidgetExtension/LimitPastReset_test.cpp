#include "WidgetTestSupport.h"

#include "MonitorWidgetSnapshot.h"
#include "WidgetViewModels.h"

#include "Core/AgentUsageSnapshot.h"
#include "Core/Clock.h"
#include "Core/SettingsKeys.h"
#include "Core/SystemSnapshot.h"
#include "Core/UserDefaults.h"
#include "Core/WidgetSharedSnapshot.h"
#include "MenuBar/PopoverSummaryTiles.h"
#include "SectionView/AgentCards.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

using namespace widgettest;

// A Codex limit whose window has reset is shown one way in both programs: the limits card, the
// popover's Codex tile and the agent-tokens widget give "—" for its share, which is not known
// until Codex writes its next record; the other limit keeps its share everywhere. The widget reads
// the record this program wrote before the main program stopped, after the reset as well as
// before it.
TEST(LimitPastReset, CardTileAndWidgetShowOneForm)
{
    const QDateTime now = utc(2025, 12, 14, 14, 5);
    const struct {
        const char* name;
        QDateTime primaryResetAt;
        QDateTime recordWritten;
    } cases[] = {
        {"reset nine hours ago, the record written since", now.addSecs(-9 * 3600), now.addSecs(-5)},
        {"reset two minutes ago, the record written before it", now.addSecs(-120), now.addSecs(-300)},
        {"reset at this moment", now, now.addSecs(-60)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        AgentUsageSnapshot agents;
        agents.primaryLimitUsed = 0.58;
        agents.primaryResetAt = c.primaryResetAt;
        agents.weeklyLimitUsed = 0.31;
        agents.weeklyResetAt = now.addDays(3);
        agents.lastUpdated = c.recordWritten.addSecs(-20);

        ManualClock clock(now);
        AgentLimitsCardContent card(clock);
        card.showAgents(agents);
        ASSERT_EQ(card.visibleRows().size(), 2);
        const LimitRowModel cardRow = card.visibleRows().at(0)->row();
        EXPECT_EQ(cardRow.percent, QStringLiteral("—"));
        EXPECT_EQ(cardRow.fill, 0);
        EXPECT_EQ(card.visibleRows().at(1)->row().percent, QStringLiteral("31%"));

        const PopoverSummaryTiles::Tile tile = PopoverSummaryTiles::codexTile(agents, {true, true, true}, now, now);
        ASSERT_EQ(tile.rows.size(), 2);
        EXPECT_EQ(tile.rows.at(0).value, QStringLiteral("—"));
        EXPECT_EQ(tile.rows.at(1).value, QStringLiteral("31%"));

        UserDefaults* suite = UserDefaults::suite(SettingsKeys::sharedSuiteName);
        ASSERT_NE(suite, nullptr);
        ASSERT_TRUE(SharedSnapshotStore::save(SystemSnapshot{}, agents, c.recordWritten, UserCalendar{QTimeZone::utc()}, suite));
        const widget::MonitorWidgetSnapshot shown = widget::MonitorWidgetSnapshot::load().shownAt(now, {QTimeZone::utc(), Qt::Monday});
        ASSERT_TRUE(shown.hasLiveData());
        const widget::AgentTokensContent content = widget::agentTokensContent(shown, widget::WidgetFamily::systemMedium);
        ASSERT_EQ(content.bars.size(), 2);
        EXPECT_EQ(widget::limitBarModel(content.bars.at(0).value).text, QStringLiteral("—"));
        EXPECT_EQ(widget::limitBarModel(content.bars.at(0).value).fill, 0);
        EXPECT_EQ(widget::limitBarModel(content.bars.at(1).value).text, QStringLiteral("31%"));
    }
}

// Codex's "resets_at" is a count of seconds; one far off (a microsecond count in its place, say)
// is beyond any date the record can carry, and the widget program refuses a record with such a
// date in it whole, CPU and memory too. The record leaves that reset time out instead: the widget
// reads every other value, the limit's share included, and shows no reset time for it.
TEST(LimitPastReset, AResetTimeTheRecordCannotHoldIsLeftOut)
{
    const QDateTime now = utc(2025, 12, 14, 14, 5);
    // The farthest reset the record holds: 10^15 seconds after 2001-01-01.
    const QDateTime farthest = QDateTime::fromMSecsSinceEpoch(978'307'200'000 + 1'000'000'000'000'000'000, QTimeZone::utc());
    const struct {
        const char* name;
        QDateTime resetAt;
        bool kept;
    } cases[] = {
        {"a microsecond count read as seconds", QDateTime::fromSecsSinceEpoch(1'765'721'100'000'000, QTimeZone::utc()), false},
        {"the largest count the collector takes", QDateTime::fromSecsSinceEpoch(8'999'999'999'999'999, QTimeZone::utc()), false},
        {"one second past the farthest", farthest.addSecs(1), false},
        {"the farthest", farthest, true},
        {"in three days", now.addDays(3), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.resetAt.isValid());
        TempHome home;
        SystemSnapshot system;
        system.cpuUsage = 0.42;
        AgentUsageSnapshot agents;
        agents.primaryLimitUsed = 0.58;
        agents.primaryResetAt = now.addSecs(3600);
        agents.weeklyLimitUsed = 0.31;
        agents.weeklyResetAt = c.resetAt;
        agents.lastUpdated = now.addSecs(-20);

        UserDefaults* suite = UserDefaults::suite(SettingsKeys::sharedSuiteName);
        ASSERT_NE(suite, nullptr);
        ASSERT_TRUE(SharedSnapshotStore::save(system, agents, now, UserCalendar{QTimeZone::utc()}, suite));
        const widget::MonitorWidgetSnapshot read = widget::MonitorWidgetSnapshot::load();
        ASSERT_TRUE(read.hasLiveData());
        EXPECT_EQ(read.updatedAt, now);
        EXPECT_DOUBLE_EQ(read.cpuUsage, 0.42);
        EXPECT_EQ(read.primaryLimitUsed, std::optional<double>(0.58));
        EXPECT_EQ(read.primaryResetAt, agents.primaryResetAt);
        EXPECT_EQ(read.weeklyLimitUsed, std::optional<double>(0.31));
        EXPECT_EQ(read.weeklyResetAt, c.kept ? c.resetAt : QDateTime());
    }
}
