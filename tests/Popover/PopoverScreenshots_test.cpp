// Writes pictures of the popover in both appearances, with the sessions sheet closed and open, to
// <build>/popover-screenshots/ for people to look at; the checks sample a few pixels only.
#include "PopoverHarness.h"

#include "MenuBar/ActiveSessionsSheet.h"
#include "MenuBar/PopoverSummaryTiles.h"

#include "UI/Appearance.h"
#include "UI/OnePalette.h"

#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QString outputFolder()
{
    const QString folder = QStringLiteral(MORROWDIAL_BINARY_DIR "/popover-screenshots");
    QDir().mkpath(folder);
    return folder;
}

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

int distance(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

} // namespace

TEST(PopoverScreenshots, BothAppearancesWithTheSheetClosedAndOpen)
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

            const QString stem = QStringLiteral("%1/popover-%2-%3").arg(outputFolder(), QLatin1String(theme), QLatin1String(language));
            const QImage closed = view.grab().toImage();
            EXPECT_TRUE(closed.save(stem + QStringLiteral(".png")));
            EXPECT_EQ(closed.pixelColor(4, 30), OnePalette::canvas().resolve(appearance)) << theme;
            // The Codex tile's wash of coral sits just inside its rounded corner.
            const QPoint tileCorner = view.codexTile()->mapTo(&view, QPoint(20, 6));
            const QColor tile = closed.pixelColor(tileCorner);
            EXPECT_GT(distance(tile, OnePalette::canvas().resolve(appearance)), 4) << theme;
            EXPECT_GT(tile.red(), tile.blue()) << theme;

            QTest::mouseClick(view.activeTasksTile(), Qt::LeftButton);
            ASSERT_TRUE(view.isSheetOpen());
            ASSERT_TRUE(waitFor([&] { return !h.monitorStore().isRefreshingAgents(); }));
            QTest::qWait(20);
            const QImage open = view.grab().toImage();
            EXPECT_TRUE(open.save(stem + QStringLiteral("-sheet.png")));
            EXPECT_EQ(view.sheet()->rows().size(), 3);
            // Inside the sheet's padding only its canvas shows; outside it the popover is dimmed.
            const QPoint inside = view.sheet()->mapTo(&view, QPoint(8, view.sheet()->height() / 2));
            EXPECT_LE(distance(open.pixelColor(inside), OnePalette::canvas().resolve(appearance)), 3) << theme;
            const QColor dimmed = open.pixelColor(4, 30);
            EXPECT_LT(dimmed.lightness(), OnePalette::canvas().resolve(appearance).lightness()) << theme;
        }
    }
}
