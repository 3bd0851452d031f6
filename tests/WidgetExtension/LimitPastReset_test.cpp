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
