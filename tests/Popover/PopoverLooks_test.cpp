// The popover in both appearances and languages, with the sessions sheet closed and open: its
// surfaces in the appearance's colours, its cards whole, the sheet's button in the page kit's style.
#include "PopoverHarness.h"

#include "MenuBar/ActiveSessionsSheet.h"
#include "MenuBar/PopoverSummaryTiles.h"

#include "UI/Appearance.h"
#include "UI/OnePalette.h"
#include "SectionView/ComponentGrid.h"
#include "SectionView/MonitorComponentCard.h"
#include "support/WidgetChecks.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

AgentUsageSnapshot sampleAgents(const QDateTime& now)
{
    AgentUsageSnapshot agents = AgentUsageSnapshot::empty();
    agents.scanStatus.reset();
    agents.todayMetrics = {.totalTokens = 1'284'000, .inputTokens = 840'000, .outputTokens = 120'000, .cachedTokens = 324'000, .sessionCount = 7};
    agents.weekMetrics = {.totalTokens = 5'400'000, .sessionCount = 31};
    agents.currentSessionMetrics = {.totalTokens = 86'000};
    agents.primaryLimitUsed = 0.42;
    agents.primaryResetAt = now.addSecs(3 * 3600);
    agents.weeklyLimitUsed = 0.18;
    agents.weeklyResetAt = now.addDays(3);
    agents.lastUpdated = now.addSecs(-20);
    agents.recentSessions = {
        {QStringLiteral("codex:rollout-2026-12-14T20-11-09-0193f1c2-7d1e-7a55-9a4b-5f0e6c2d9b11"), QStringLiteral("codex"),
         QStringLiteral("rollout-2026-12-14T20-11-09-0193f1c2-7d1e-7a55-9a4b-5f0e6c2d9b11"), now.addSecs(-2), 1'532'000},
        {QStringLiteral("claude:7f3e2a10"), QStringLiteral("claude"), QStringLiteral("7f3e2a10-55c1-4a8e-b0e4-2d9c0b7c41aa"),
         now.addSecs(-95), 48'700},
        {QStringLiteral("pi:tidy"), QStringLiteral("pi"), QStringLiteral("tidy-notes"), now.addSecs(-250), 912},
    };
    return agents;
}

} // namespace

TEST(PopoverLooks, BothAppearancesWithTheSheetClosedAndOpen)
{
    for (const char* theme : {"light", "dark"}) {
        for (const char* language : {"zh-Hans", "en"}) {
            PopoverHarness h;
            // The limits card counts down to its resets on the system clock.
            h.clock().setNow(QDateTime::currentDateTimeUtc());
            UserDefaults::standard().setString(SettingsKeys::appTheme, QString::fromUtf8(theme));
            UserDefaults::standard().setString(SettingsKeys::appLanguage, QString::fromUtf8(language));
            const Appearance appearance = AppearanceManager::shared().current();
            MenuBarPopoverView& view = h.makeView();
            view.show();
            ASSERT_TRUE(h.publish(sampleAgents(h.clock().now())));
            view.resize(view.sizeHint());
            QTest::qWait(20);

            SCOPED_TRACE(std::string(theme) + " " + language);
            const QImage closed = view.grab().toImage();
            for (const MonitorComponentCard* card : view.grid()->cards())
                EXPECT_EQ(cutOffChildren(card), QStringList()) << rawValue(card->config().kind).toStdString();
            EXPECT_EQ(closed.pixelColor(4, 30), OnePalette::canvas().resolve(appearance)) << theme;
            // The Codex tile's wash of coral sits just inside its rounded corner.
            const QPoint tileCorner = view.codexTile()->mapTo(&view, QPoint(20, 6));
            const QColor tile = closed.pixelColor(tileCorner);
            EXPECT_GT(colorDistance(tile, OnePalette::canvas().resolve(appearance)), 4) << theme;
            EXPECT_GT(tile.red(), tile.blue()) << theme;

            QTest::mouseClick(view.activeTasksTile(), Qt::LeftButton);
            ASSERT_TRUE(view.isSheetOpen());
            ASSERT_TRUE(waitFor([&] { return !h.monitorStore().isRefreshingAgents(); }));
            QTest::qWait(20);
            const QImage open = view.grab().toImage();
            // The sheet's "完成" is the filled blue button of the page kit.
            QPushButton* done = view.sheet()->doneButton();
            ASSERT_TRUE(done);
            EXPECT_LE(colorDistance(pixelAt(open, done->mapTo(&view, QPoint(3, done->height() / 2))),
                                    OnePalette::labelFill(OnePalette::blue())),
                      40);
            EXPECT_EQ(view.sheet()->rows().size(), 3);
            // Inside the sheet's padding only its canvas shows; outside it the popover is dimmed.
            const QPoint inside = view.sheet()->mapTo(&view, QPoint(8, view.sheet()->height() / 2));
            EXPECT_LE(colorDistance(open.pixelColor(inside), OnePalette::canvas().resolve(appearance)), 3) << theme;
            const QColor dimmed = open.pixelColor(4, 30);
            EXPECT_LT(dimmed.lightness(), OnePalette::canvas().resolve(appearance).lightness()) << theme;
        }
    }
}
