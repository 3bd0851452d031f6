#include "SectionView/AgentCards.h"
#include "SectionView/AgentUsageSummaryPanel.h"
#include "SectionView/CardPrimitives.h"
#include "SectionView/MonitorComponentCard.h"
#include "SectionView/SystemCardContents.h"

#include "Core/Clock.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "UI/Appearance.h"
#include "UI/CrossFade.h"
#include "UI/EasedValue.h"
#include "support/TempHome.h"

#include <QImage>
#include <QTest>
#include <QToolButton>
#include <QVariantAnimation>

#include <gtest/gtest.h>

namespace {

using K = MonitorComponentKind;
using S = DashboardCardSize;

// Light theme; every test says whether motion is reduced and puts it back afterwards.
class AnimationTest : public ::testing::Test {
protected:
    void SetUp() override { UserDefaults::standard().setString(SettingsKeys::appTheme, QStringLiteral("light")); }
    void TearDown() override { AppearanceManager::shared().setReduceMotion(false); }
    void reduceMotion(bool on) { AppearanceManager::shared().setReduceMotion(on); }

    TempHome home;
};

SystemSnapshot cpuAt(double usage)
{
    SystemSnapshot s;
    s.cpuUsage = usage;
    s.memoryUsage = 0.5;
    return s;
}

// Moves an easing to `ms` after its start, as the animation driver would.
void step(EasedValue* easing, int ms)
{
    easing->animation()->setCurrentTime(ms);
}

void show(QWidget& widget, QSize size)
{
    widget.resize(size);
    widget.show();
    QCoreApplication::processEvents();
}

} // namespace

TEST_F(AnimationTest, CardValueEasesOutToItsTargetAndStops)
{
    MonitorComponentCard card(DashboardCardConfig{K::cpu, S::small, true}, false);
    card.showSystem(cpuAt(0.2));
    show(card, QSize(320, 160));
    ProgressRing* ring = qobject_cast<RingCardContent*>(card.content())->ring();
    EasedValue* easing = ring->valueEasing();
    EXPECT_DOUBLE_EQ(ring->shownFraction(), 0.2) << "values set before the card is shown land at once";
    EXPECT_FALSE(easing->isAnimating());

    card.showSystem(cpuAt(0.8));
    ASSERT_TRUE(easing->isAnimating());
    EXPECT_DOUBLE_EQ(ring->shownFraction(), 0.2) << "the arc starts from what it showed";
    EXPECT_EQ(easing->animation()->duration(), 220);
    step(easing, 110);
    EXPECT_GT(ring->shownFraction(), 0.5) << "ease-out: past the middle at half time";
    EXPECT_LT(ring->shownFraction(), 0.8);
    step(easing, 220);
    EXPECT_DOUBLE_EQ(ring->shownFraction(), 0.8);
    EXPECT_FALSE(easing->isAnimating()) << "nothing keeps running once the value is there";

    // The next tick with the same value starts nothing.
    card.showSystem(cpuAt(0.8));
    EXPECT_FALSE(easing->isAnimating());

    // Left to the animation driver, a change ends at its target and stops.
    card.showSystem(cpuAt(0.35));
    ASSERT_TRUE(easing->isAnimating());
    EXPECT_TRUE(QTest::qWaitFor([easing] { return !easing->isAnimating(); }, 2000));
    EXPECT_DOUBLE_EQ(ring->shownFraction(), 0.35);
}

TEST_F(AnimationTest, ValuesLandAtOnceWithReducedMotionOrOffScreen)
{
    struct Case {
        const char* name;
        bool reduced;
        bool shown;
    };
    for (const Case& c : {Case{"reduce motion", true, true}, Case{"not on screen", false, false}}) {
        reduceMotion(c.reduced);
        MonitorComponentCard card(DashboardCardConfig{K::memory, S::small, true}, true);
        SystemSnapshot s = cpuAt(0.1);
        s.memoryUsage = 0.1;
        card.showSystem(s);
        if (c.shown)
            show(card, QSize(200, 130));
        ProgressRing* ring = qobject_cast<RingCardContent*>(card.content())->ring();
        s.memoryUsage = 0.9;
        card.showSystem(s);
        EXPECT_DOUBLE_EQ(ring->shownFraction(), 0.9) << c.name;
        EXPECT_FALSE(ring->valueEasing()->isAnimating()) << c.name;

        AgentLimitsCardContent limits;
        AgentUsageSnapshot agents = AgentUsageSnapshot::empty();
        agents.primaryLimitUsed = 0.1;
        limits.showAgents(agents);
        if (c.shown)
            show(limits, QSize(300, 120));
        agents.primaryLimitUsed = 0.7;
        limits.showAgents(agents);
        ASSERT_FALSE(limits.visibleRows().isEmpty());
        LimitRow* row = limits.visibleRows().first();
        EXPECT_DOUBLE_EQ(row->fillRect().width(), row->trackRect().width() * 0.7) << c.name;
        EXPECT_FALSE(row->fillEasing()->isAnimating()) << c.name;
    }
}

TEST_F(AnimationTest, LimitsCardEasesItsBarsWhileOtherLimitRowsDoNot)
{
    AgentLimitsCardContent limits;
    AgentUsageSnapshot agents = AgentUsageSnapshot::empty();
    agents.primaryLimitUsed = 0.2;
    limits.showAgents(agents);
    show(limits, QSize(300, 120));
    LimitRow* row = limits.visibleRows().first();
    agents.primaryLimitUsed = 1.4;
    limits.showAgents(agents);
    ASSERT_TRUE(row->fillEasing()->isAnimating());
    step(row->fillEasing(), 220);
    EXPECT_DOUBLE_EQ(row->fillRect().width(), row->trackRect().width()) << "clamped to a full bar";
    EXPECT_FALSE(row->fillEasing()->isAnimating());

    // The summary panel's quota rows follow their data without easing of their own.
    LimitRow plain;
    plain.setRow(LimitRowModel::make(QStringLiteral("5 小时"), 0.2, {}, {}));
    show(plain, QSize(210, 40));
    plain.setRow(LimitRowModel::make(QStringLiteral("5 小时"), 0.6, {}, {}));
    EXPECT_FALSE(plain.fillEasing()->isAnimating());
    EXPECT_DOUBLE_EQ(plain.fillRect().width(), plain.trackRect().width() * 0.6);
}

TEST_F(AnimationTest, CleanupButtonFadesBackToTheBroomOnlyWithMotion)
{
    for (bool reduced : {false, true}) {
        reduceMotion(reduced);
        MonitorComponentCard memory(DashboardCardConfig{K::memory, S::small, true}, true);
        show(memory, QSize(200, 130));
        CleanupButton* button = memory.cleanupButton();
        ASSERT_NE(button, nullptr);
        EXPECT_DOUBLE_EQ(button->checkmarkOpacity(), 0);

        memory.setCleanupState(false, QStringLiteral("已释放 12 MB"));
        EXPECT_DOUBLE_EQ(button->checkmarkOpacity(), 1) << "the checkmark comes without a fade";
        EXPECT_FALSE(button->fade()->isAnimating());

        ASSERT_TRUE(QTest::qWaitFor([&memory] { return !memory.cleanupCompleted(); }, 3000));
        if (reduced) {
            EXPECT_DOUBLE_EQ(button->checkmarkOpacity(), 0) << "reduce motion: back to the broom at once";
            EXPECT_FALSE(button->fade()->isAnimating());
        } else {
            ASSERT_TRUE(button->fade()->isAnimating()) << "the broom fades back in";
            EXPECT_EQ(button->fade()->animation()->duration(), 200);
            EXPECT_TRUE(QTest::qWaitFor([button] { return !button->fade()->isAnimating(); }, 2000));
            EXPECT_DOUBLE_EQ(button->checkmarkOpacity(), 0);
        }

        // A message that goes away ends the look at once, with motion or without.
        memory.setCleanupState(false, QStringLiteral("again"));
        EXPECT_DOUBLE_EQ(button->checkmarkOpacity(), 1);
        memory.setCleanupState(false, std::nullopt);
        EXPECT_DOUBLE_EQ(button->checkmarkOpacity(), 0);
        EXPECT_FALSE(button->fade()->isAnimating());
    }
}

TEST_F(AnimationTest, SummaryPanelCrossFadesAChangeOfRange)
{
    ManualClock clock;
    AgentUsageSnapshot agents = AgentUsageSnapshot::empty();
    agents.todayMetrics.totalTokens = 1200;
    agents.weekMetrics.totalTokens = 98'000;
    agents.lastUpdated = clock.now();
    AgentUsageSummaryPanel panel(clock);
    panel.setData(agents, AgentUsageRange::today, false);
    show(panel, QSize(900, 520));
    CrossFade* fade = panel.rangeFade();
    const QImage today = panel.grab().toImage();

    // A new snapshot in the same range changes numbers without a fade.
    panel.setData(agents, AgentUsageRange::today, true);
    EXPECT_FALSE(fade->isVisible());
    panel.setData(agents, AgentUsageRange::today, false);

    panel.rangeButton(AgentUsageRange::week)->click();
    EXPECT_EQ(panel.model().granularity, QStringLiteral("按天")) << "the new look is in place under the fade";
    ASSERT_TRUE(fade->isVisible());
    ASSERT_TRUE(fade->isRunning());
    EXPECT_EQ(fade->fade()->animation()->duration(), 200);
    const QImage start = panel.grab().toImage();
    step(fade->fade(), 200);
    EXPECT_FALSE(fade->isVisible());
    EXPECT_FALSE(fade->isRunning());
    const QImage week = panel.grab().toImage();

    // The fade starts from the old look exactly and ends on the new one. The picker itself has
    // already taken the click when the old look is taken, so only the content below it counts.
    QToolButton* picker = panel.rangeButton(AgentUsageRange::today);
    const int below = picker->mapTo(&panel, QPoint(0, picker->height())).y() + 1;
    int changed = 0;
    for (int y = below; y < today.height(); y += 2) {
        for (int x = 0; x < today.width(); x += 2) {
            if (today.pixelColor(x, y) == week.pixelColor(x, y) || today.pixelColor(x, y).alpha() != 255)
                continue;
            ++changed;
            ASSERT_EQ(start.pixelColor(x, y), today.pixelColor(x, y)) << x << "," << y;
        }
    }
    EXPECT_GT(changed, 0);

    // With reduce motion the new range shows at once.
    reduceMotion(true);
    panel.rangeButton(AgentUsageRange::month)->click();
    EXPECT_FALSE(fade->isVisible());
    EXPECT_FALSE(fade->isRunning());
    EXPECT_EQ(panel.range(), AgentUsageRange::month);
}
