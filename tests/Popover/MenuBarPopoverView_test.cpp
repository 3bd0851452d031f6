#include "PopoverHarness.h"

#include "MenuBar/ActiveSessionsSheet.h"
#include "UI/AppNavigation.h"
#include "MenuBar/MenuBarPopoverHeader.h"
#include "MenuBar/PopoverButtons.h"
#include "MenuBar/PopoverSummaryTiles.h"
#include "SectionView/ComponentGrid.h"
#include "SectionView/MonitorComponentCard.h"

#include "Core/DashboardLayoutStorage.h"
#include "UI/Appearance.h"
#include "UI/OnePalette.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace {

AgentActivitySession session(const QString& provider, const QString& id, const QDateTime& lastActivity, std::int64_t tokens = 100)
{
    return {provider + QLatin1Char(':') + id, provider, id, lastActivity, tokens};
}

QList<MonitorComponentKind> kinds(const ComponentGrid& grid)
{
    QList<MonitorComponentKind> result;
    for (const MonitorComponentCard* card : grid.cards())
        result.append(card->kind());
    return result;
}

QList<MonitorComponentKind> enabledKinds(const DashboardLayout& layout)
{
    QList<MonitorComponentKind> result;
    for (const DashboardCardConfig& config : layout)
        if (config.isEnabled)
            result.append(config.kind);
    return result;
}

// Sends one key press to `target` as the keyboard would, and says whether someone took it.
bool pressAccepted(QWidget* target, Qt::Key key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    return press.isAccepted();
}

} // namespace

TEST(MenuBarPopoverView, ShowsHeaderTilesAndTheDefaultMenuBarCards)
{
    PopoverHarness h;
    AgentUsageSnapshot agents = AgentUsageSnapshot::empty();
    agents.primaryLimitUsed = 0.37;
    agents.primaryResetAt = h.clock().now().addSecs(3600);
    agents.weeklyLimitUsed = 0.58;
    agents.recentSessions = {session(QStringLiteral("codex"), QStringLiteral("a"), h.clock().now().addSecs(-20))};

    MenuBarPopoverView& view = h.makeView();
    EXPECT_FALSE(h.monitorStore().isStarted());
    view.show();
    // Showing the popover starts the store, which samples at once.
    EXPECT_TRUE(h.monitorStore().isStarted());
    ASSERT_TRUE(h.publish(agents));

    // The next tick reads 300 busy of 1,000 ticks and 12 of 16 GiB in use: the header follows.
    FixtureMachines::writeProcStat(h.store.tree, "cpu  1300 50 400 8700 100 10 20 5 0 0");
    h.store.tree.write(QStringLiteral("proc/meminfo"),
                       QByteArray(FixtureMachines::kLaptopMeminfo).replace("MemAvailable:    6291456", "MemAvailable:    4194304"));
    h.store.ticks(1);
    EXPECT_EQ(view.header()->shownStatusLine(), QStringLiteral("CPU 30% · 内存 75%"));

    using PopoverSummaryTiles::QuotaRow;
    EXPECT_EQ(view.codexTile()->tile().rows,
              (QList<QuotaRow>{{QStringLiteral("5 小时"), QStringLiteral("37%")}, {QStringLiteral("一周"), QStringLiteral("58%")}}));
    EXPECT_EQ(view.codexTile()->tile().detail, QStringLiteral("Codex 已用 · 查看详情"));
    EXPECT_EQ(view.activeTasksTile()->tile().single, QStringLiteral("1"));

    // Nothing stored: the default menu-bar layout, in compact mode.
    ASSERT_NE(view.grid(), nullptr);
    EXPECT_TRUE(view.grid()->isCompact());
    EXPECT_EQ(kinds(*view.grid()), enabledKinds(DashboardLayoutStorage::defaultLayout(ComponentPlacement::menuBar)));
    EXPECT_EQ(view.width(), MenuBarPopoverView::popoverWidth);
    // The two tiles share the row equally.
    EXPECT_LE(std::abs(view.codexTile()->width() - view.activeTasksTile()->width()), 1);
}

TEST(MenuBarPopoverView, StoredMenuBarLayoutDecidesTheCardsAndTheHeight)
{
    PopoverHarness h;
    DashboardLayout layout = DashboardLayoutStorage::defaultLayout(ComponentPlacement::menuBar);
    for (DashboardCardConfig& config : layout)
        config.isEnabled = config.kind == MonitorComponentKind::cpu;
    UserDefaults::standard().setData(SettingsKeys::menuBarLayout, DashboardLayoutStorage::encode(layout));

    MenuBarPopoverView& view = h.makeView();
    view.show();
    EXPECT_EQ(kinds(*view.grid()), QList<MonitorComponentKind>{MonitorComponentKind::cpu});
    const int header = view.sizeHint().height() - view.scrollArea()->sizeHint().height();
    // Little content still gets the scroll area's least height.
    EXPECT_EQ(view.scrollArea()->sizeHint().height(), MenuBarPopoverView::minimumScrollHeight);

    // Every card, large: more than the most the popover grows to; the rest scrolls.
    for (DashboardCardConfig& config : layout) {
        config.isEnabled = true;
        config.size = DashboardCardSize::large;
    }
    UserDefaults::standard().setData(SettingsKeys::menuBarLayout, DashboardLayoutStorage::encode(layout));
    EXPECT_EQ(view.grid()->cards().size(), layout.size());
    EXPECT_EQ(view.scrollArea()->sizeHint().height(), MenuBarPopoverView::maximumScrollHeight);
    EXPECT_EQ(view.sizeHint().height(), header + MenuBarPopoverView::maximumScrollHeight);

    // Garbage falls back to the default layout.
    UserDefaults::standard().setData(SettingsKeys::menuBarLayout, QByteArray("not json"));
    EXPECT_EQ(kinds(*view.grid()), enabledKinds(DashboardLayoutStorage::defaultLayout(ComponentPlacement::menuBar)));
}

TEST(MenuBarPopoverView, CodexTileStoresWeekAndAgentsThenOpensTheDashboard)
{
    PopoverHarness h;
    MenuBarPopoverView& view = h.makeView();
    view.show();
    QSignalSpy dashboard(&AppNavigation::shared(), &AppNavigation::showDashboardRequested);
    QSignalSpy closing(&view, &MenuBarPopoverView::closeRequested);

    // The corner outside the rounded tile is not part of it.
    QTest::mouseClick(view.codexTile(), Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
    EXPECT_EQ(dashboard.count(), 0);
    EXPECT_FALSE(UserDefaults::standard().contains(SettingsKeys::agentUsageRange));

    QTest::mouseClick(view.codexTile(), Qt::LeftButton);
    EXPECT_EQ(UserDefaults::standard().string(SettingsKeys::agentUsageRange), QStringLiteral("week"));
    EXPECT_EQ(UserDefaults::standard().string(SettingsKeys::dashboardDestination), QStringLiteral("agents"));
    EXPECT_EQ(dashboard.count(), 1);
    EXPECT_EQ(closing.count(), 1);
}

TEST(MenuBarPopoverView, MenuHoldsItsEntriesInOrderAndOpeningTheDashboardWritesNoSetting)
{
    PopoverHarness h;
    MenuBarPopoverView& view = h.makeView();
    view.show();
    const QList<QAction*> actions = view.menuActions();
    struct Entry {
        QString text;
        QKeySequence shortcut;
        bool separator;
    };
    const QList<Entry> expected = {
        {QStringLiteral("打开仪表盘"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), false},
        {QStringLiteral("设置…"), QKeySequence(Qt::CTRL | Qt::Key_Comma), false},
        {QString(), QKeySequence(), true},
        {QStringLiteral("关于 Morrowdial"), QKeySequence(), false},
        {QStringLiteral("检查更新…"), QKeySequence(), false},
        {QStringLiteral("退出 Morrowdial"), QKeySequence(Qt::CTRL | Qt::Key_Q), false},
    };
    ASSERT_EQ(actions.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actions.at(i)->isSeparator(), expected.at(i).separator) << i;
        if (!expected.at(i).separator) {
            EXPECT_EQ(actions.at(i)->text(), expected.at(i).text) << i;
            EXPECT_EQ(actions.at(i)->shortcut(), expected.at(i).shortcut) << i;
        }
    }

    QSignalSpy dashboard(&AppNavigation::shared(), &AppNavigation::showDashboardRequested);
    QSignalSpy settings(&AppNavigation::shared(), &AppNavigation::settingsRequested);
    QSignalSpy closing(&view, &MenuBarPopoverView::closeRequested);
    actions.at(0)->trigger();
    EXPECT_EQ(dashboard.count(), 1);
    EXPECT_FALSE(UserDefaults::standard().contains(SettingsKeys::dashboardDestination));
    EXPECT_FALSE(UserDefaults::standard().contains(SettingsKeys::agentUsageRange));

    // Settings opens on whatever page it shows; no page is chosen.
    actions.at(1)->trigger();
    EXPECT_EQ(settings.count(), 1);
    EXPECT_FALSE(UserDefaults::standard().contains(SettingsKeys::settingsPage));
    EXPECT_EQ(closing.count(), 2);
}

TEST(MenuBarPopoverView, MenuShortcutsWorkWhileThePopoverHasTheKeyboard)
{
    PopoverHarness h;
    MenuBarPopoverView& view = h.makeView();
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    QSignalSpy dashboard(&AppNavigation::shared(), &AppNavigation::showDashboardRequested);
    QSignalSpy settings(&AppNavigation::shared(), &AppNavigation::settingsRequested);
    QTest::keyClick(&view, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(dashboard.count(), 1);
    QTest::keyClick(&view, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(settings.count(), 1);

    // A rebuilt popover keeps one action per shortcut; two would cancel each other out.
    UserDefaults::standard().setString(SettingsKeys::appLanguage, QStringLiteral("en"));
    QTest::keyClick(&view, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(dashboard.count(), 2);
}

TEST(MenuBarPopoverView, UpdateEntryStartsTheCheckAndFollowsIt)
{
    PopoverHarness h;
    h.updateServer.setResponse({500, QByteArray("{}")});
    MenuBarPopoverView& view = h.makeView();
    view.show();
    QAction* update = view.menuActions().at(4);
    QSignalSpy closing(&view, &MenuBarPopoverView::closeRequested);

    update->trigger();
    EXPECT_EQ(closing.count(), 1);
    EXPECT_TRUE(h.checker.isChecking());
    EXPECT_FALSE(update->isEnabled());
    EXPECT_EQ(update->text(), QStringLiteral("正在检查更新…"));

    ASSERT_TRUE(waitFor([&] { return h.checker.currentAlert() != nullptr; }));
    h.checker.currentAlert()->buttons().first()->click();
    ASSERT_TRUE(waitFor([&] { return !h.checker.isChecking(); }));
    EXPECT_TRUE(update->isEnabled());
    EXPECT_EQ(update->text(), QStringLiteral("检查更新…"));
}

TEST(MenuBarPopoverView, EscapeClosesTheSheetFirstAndIsOtherwiseLeftToTheHost)
{
    PopoverHarness h;
    MenuBarPopoverView& view = h.makeView();
    view.show();
    EXPECT_FALSE(pressAccepted(&view, Qt::Key_Escape));

    QTest::mouseClick(view.activeTasksTile(), Qt::LeftButton);
    ASSERT_TRUE(view.isSheetOpen());
    // The key reaches the sheet's focused button first and travels up to the popover.
    EXPECT_TRUE(pressAccepted(view.sheet()->doneButton(), Qt::Key_Escape));
    EXPECT_FALSE(view.isSheetOpen());
    EXPECT_FALSE(pressAccepted(&view, Qt::Key_Escape));
}

TEST(MenuBarPopoverView, SheetOpensOnceAndAsksForOneScanEachTimeItIsShown)
{
    PopoverHarness h;
    MenuBarPopoverView& view = h.makeView();
    view.show();
    ASSERT_TRUE(waitFor([&] { return !h.monitorStore().isRefreshingAgents(); }));
    settle();
    const int before = h.scans();

    QTest::mouseClick(view.activeTasksTile(), Qt::LeftButton);
    ActiveSessionsSheet* first = view.sheet();
    ASSERT_NE(first, nullptr);
    QTest::mouseClick(view.activeTasksTile(), Qt::LeftButton);
    EXPECT_EQ(view.sheet(), first);
    ASSERT_TRUE(waitFor([&] { return h.scans() == before + 1 && !h.monitorStore().isRefreshingAgents(); }));
    settle();
    EXPECT_EQ(h.scans(), before + 1);

    QTest::mouseClick(first->doneButton(), Qt::LeftButton);
    EXPECT_FALSE(view.isSheetOpen());
    QTest::mouseClick(view.activeTasksTile(), Qt::LeftButton);
    EXPECT_TRUE(view.isSheetOpen());
    EXPECT_TRUE(waitFor([&] { return h.scans() == before + 2; }));
}

TEST(MenuBarPopoverView, ChoosingAnotherLanguageRebuildsTheContentAndClosesTheSheet)
{
    PopoverHarness h;
    MenuBarPopoverView& view = h.makeView();
    view.show();
    QTest::mouseClick(view.activeTasksTile(), Qt::LeftButton);
    ASSERT_TRUE(view.isSheetOpen());
    const int generation = view.contentGeneration();

    UserDefaults::standard().setString(SettingsKeys::appLanguage, QStringLiteral("en"));
    EXPECT_FALSE(view.isSheetOpen());
    EXPECT_EQ(view.contentGeneration(), generation + 1);
    EXPECT_EQ(view.activeTasksTile()->tile().title, QStringLiteral("Active Tasks"));
    EXPECT_EQ(view.menuActions().first()->text(), QStringLiteral("Open Dashboard"));
    EXPECT_TRUE(view.header()->shownStatusLine().contains(QStringLiteral("Memory")));
}

TEST(MenuBarPopoverView, RefreshArrowIsTurnedWhileAnAgentScanRuns)
{
    PopoverHarness h;
    // A scanner that waits for the test, so the scan is seen running.
    h.store.store.reset();
    h.store.scannerOverride = nullptr;
    h.store.hold();
    h.store.make();
    MenuBarPopoverView& view = h.makeView();
    view.show(); // starts the store and its first scan, which waits
    ASSERT_TRUE(waitFor([&] { return h.store.scansStarted() == 1; }));
    EXPECT_TRUE(view.header()->refreshButton()->isTurned());
    h.store.permit();
    ASSERT_TRUE(waitFor([&] { return !h.monitorStore().isRefreshingAgents(); }));
    EXPECT_FALSE(view.header()->refreshButton()->isTurned());

    // The button asks for a full refresh.
    QTest::mouseClick(view.header()->refreshButton(), Qt::LeftButton);
    EXPECT_TRUE(view.header()->refreshButton()->isTurned());
    h.store.permit();
    EXPECT_TRUE(waitFor([&] { return !view.header()->refreshButton()->isTurned(); }));
    EXPECT_EQ(h.store.scansStarted(), 2);
}

TEST(MenuBarPopoverView, TilesAreDrawnAgainstTheTimelineEntry)
{
    PopoverHarness h;
    const QDateTime start = h.clock().now();
    AgentUsageSnapshot agents = AgentUsageSnapshot::empty();
    agents.recentSessions = {session(QStringLiteral("claude"), QStringLiteral("s"), start.addSecs(-290))};
    agents.primaryLimitUsed = 0.5;
    agents.primaryResetAt = start.addSecs(5);
    MenuBarPopoverView& view = h.makeView();
    view.show();
    ASSERT_TRUE(h.publish(agents));
    EXPECT_TRUE(view.timelineRuns());
    EXPECT_EQ(view.activeTasksTile()->tile().single, QStringLiteral("1"));
    EXPECT_EQ(view.codexTile()->tile().rows.first().value, QStringLiteral("50%"));

    // Time passes and the store publishes, but no entry came: the count and the rows stay with the
    // entry's date, while the status line uses the time it is computed at.
    h.clock().advance(std::chrono::seconds(10));
    AgentUsageSnapshot later = agents;
    later.weeklyLimitUsed = 0.25;
    later.weeklyResetAt = start.addSecs(8);
    ASSERT_TRUE(h.publish(later));
    EXPECT_EQ(view.activeTasksTile()->tile().single, QStringLiteral("1"));
    using PopoverSummaryTiles::QuotaRow;
    EXPECT_EQ(view.codexTile()->tile().rows,
              (QList<QuotaRow>{{QStringLiteral("5 小时"), QStringLiteral("50%")}, {QStringLiteral("一周"), QStringLiteral("25%")}}));
    EXPECT_EQ(view.codexTile()->tile().detail, QStringLiteral("等待新的额度记录"));

    // At the next entry, 300 seconds old: no longer active; the reset has passed.
    view.advanceTimeline();
    EXPECT_EQ(view.entryDate(), h.clock().now());
    EXPECT_EQ(view.activeTasksTile()->tile().single, QStringLiteral("0"));
    EXPECT_EQ(view.codexTile()->tile().rows,
              (QList<QuotaRow>{{QStringLiteral("5 小时"), QStringLiteral("—")}, {QStringLiteral("一周"), QStringLiteral("—")}}));
}

TEST(MenuBarPopoverView, CodexLineFollowsTheSwitchesAndTheFolder)
{
    PopoverHarness h;
    AgentUsageSnapshot agents = AgentUsageSnapshot::empty();
    agents.weeklyLimitUsed = 0.2;
    MenuBarPopoverView& view = h.makeView();
    view.show();
    ASSERT_TRUE(h.publish(agents));
    EXPECT_EQ(view.codexTile()->tile().detail, QStringLiteral("Codex 已用 · 查看详情"));

    UserDefaults::standard().setBool(SettingsKeys::codexMonitoringEnabled, false);
    EXPECT_EQ(view.codexTile()->tile().detail, QStringLiteral("启用 Codex 查看额度"));
    UserDefaults::standard().setBool(SettingsKeys::codexMonitoringEnabled, true);
    UserDefaults::standard().setBool(SettingsKeys::tokenMonitoringEnabled, false);
    EXPECT_EQ(view.codexTile()->tile().detail, QStringLiteral("启用 Codex 查看额度"));
    // The rows still follow the snapshot.
    EXPECT_EQ(view.codexTile()->tile().rows.size(), 1);

    UserDefaults::standard().setBool(SettingsKeys::tokenMonitoringEnabled, true);
    h.codexConnected = false;
    view.advanceTimeline();
    EXPECT_EQ(view.codexTile()->tile().detail, QStringLiteral("连接 Codex 查看额度"));
}

// The two tiles stand side by side at one height with their titles on one line, whatever the
// Codex tile holds: a dash, one limit at the large size, or two limits on two rows.
TEST(MenuBarPopoverView, SummaryTilesShareTheirTopAndTitleLine)
{
    const struct {
        const char* name;
        std::optional<double> primary;
        std::optional<double> weekly;
    } cases[] = {
        {"no limit", std::nullopt, std::nullopt},
        {"the weekly limit", std::nullopt, 0.41},
        {"both limits", 0.24, 0.41},
    };
    for (const char* language : {"zh-Hans", "en"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(language) + ", " + c.name);
            PopoverHarness h;
            UserDefaults::standard().setString(SettingsKeys::appLanguage, QString::fromUtf8(language));
            AgentUsageSnapshot agents = AgentUsageSnapshot::empty();
            agents.primaryLimitUsed = c.primary;
            agents.weeklyLimitUsed = c.weekly;
            MenuBarPopoverView& view = h.makeView();
            view.show();
            ASSERT_TRUE(h.publish(agents));
            view.resize(view.sizeHint());
            QCoreApplication::processEvents();

            const PopoverSummaryTile* codex = view.codexTile();
            const PopoverSummaryTile* active = view.activeTasksTile();
            ASSERT_EQ(codex->tile().rows.size(), qsizetype(c.primary.has_value()) + qsizetype(c.weekly.has_value()));
            const QRect codexBox(codex->mapTo(&view, QPoint(0, 0)), codex->size());
            const QRect activeBox(active->mapTo(&view, QPoint(0, 0)), active->size());
            EXPECT_EQ(codexBox.top(), activeBox.top());
            EXPECT_EQ(codexBox.bottom(), activeBox.bottom());
            EXPECT_EQ(codex->mapTo(&view, codex->headingRect().topLeft()).y(),
                      active->mapTo(&view, active->headingRect().topLeft()).y());
        }
    }
}

TEST(MenuBarPopoverView, HiddenPopoverCatchesUpWhenShownAgain)
{
    PopoverHarness h;
    MenuBarPopoverView& view = h.makeView();
    view.show();
    ASSERT_TRUE(h.publish(AgentUsageSnapshot::empty()));
    view.hide();
    EXPECT_FALSE(view.timelineRuns());

    AgentUsageSnapshot agents = AgentUsageSnapshot::empty();
    agents.recentSessions = {session(QStringLiteral("pi"), QStringLiteral("p"), h.clock().now().addSecs(-3))};
    ASSERT_TRUE(h.publish(agents));
    EXPECT_EQ(view.activeTasksTile()->tile().single, QStringLiteral("0"));
    settle();
    const int scans = h.scans();

    view.show();
    EXPECT_TRUE(view.timelineRuns());
    EXPECT_EQ(view.activeTasksTile()->tile().single, QStringLiteral("1"));
    // The store already runs; showing the popover again starts nothing new.
    settle();
    EXPECT_EQ(h.scans(), scans);
}

TEST(MenuBarPopoverView, CanvasFollowsTheThemeByExactName)
{
    struct Case {
        const char* theme;
        std::optional<Appearance> desktop;
        Appearance expected;
    };
    const QList<Case> cases = {
        {"light", std::nullopt, Appearance::Light},
        {"dark", std::nullopt, Appearance::Dark},
        {"Dark", std::nullopt, Appearance::Light},
        {"system", Appearance::Dark, Appearance::Dark},
        {"system", Appearance::Light, Appearance::Light},
    };
    for (const Case& c : cases) {
        PopoverHarness h;
        AppearanceManager::shared().setDesktopPreference(c.desktop);
        UserDefaults::standard().setString(SettingsKeys::appTheme, QString::fromUtf8(c.theme));
        MenuBarPopoverView& view = h.makeView();
        view.show();
        const QImage image = view.grab().toImage();
        // Left of the mascot only the canvas shows, fully opaque.
        const QColor pixel = image.pixelColor(4, 30);
        EXPECT_EQ(pixel, OnePalette::canvas().resolve(c.expected)) << c.theme;
        EXPECT_EQ(pixel.alpha(), 255) << c.theme;
        AppearanceManager::shared().setDesktopPreference(std::nullopt);
    }
}
