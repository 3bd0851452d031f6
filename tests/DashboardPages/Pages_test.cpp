#include "PageFixture.h"
#include "support/WidgetChecks.h"

#include "Dashboard/CardGridMotion.h"
#include "Dashboard/ComponentsPage.h"
#include "Dashboard/DashboardSidebar.h"
#include "Dashboard/DashboardWindow.h"
#include "Dashboard/DashboardPageViews.h"
#include "Dashboard/OverviewPage.h"
#include "Dashboard/StatusPill.h"
#include "Dashboard/SurfaceSummaryCard.h"
#include "Dashboard/SystemPage.h"
#include "Dashboard/WelcomeBanner.h"
#include "UI/AppNavigation.h"
#include "SectionView/AgentCards.h"
#include "SectionView/ComponentGrid.h"
#include "SectionView/MonitorComponentCard.h"

#include "Core/Color.h"
#include "Core/DashboardLayoutStorage.h"
#include "Core/MetricFormatter.h"
#include "UI/EasedValue.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QVariantAnimation>

#include <gtest/gtest.h>

namespace {

using K = MonitorComponentKind;
using S = DashboardCardSize;

QList<K> kindsOf(const ComponentGrid* grid)
{
    QList<K> kinds;
    for (const MonitorComponentCard* card : grid->cards())
        kinds.append(card->kind());
    return kinds;
}

DashboardLayout allDisabled(ComponentPlacement placement)
{
    DashboardLayout layout = DashboardLayoutStorage::defaultLayout(placement);
    for (DashboardCardConfig& card : layout)
        card.isEnabled = false;
    return layout;
}

class PagesTest : public ::testing::Test {
protected:
    void SetUp() override { AppearanceManager::shared().setReduceMotion(true); }
    void TearDown() override { AppearanceManager::shared().setReduceMotion(false); }

    StoreHarness harness;
};

} // namespace

TEST_F(PagesTest, OverviewPillsShowTheStoresFiguresAndFollowEachPublication)
{
    MonitorStore& store = harness.make();
    store.refreshSystem(true);
    OverviewPage page(store);
    ASSERT_EQ(page.pills().size(), 4);

    const SystemSnapshot& system = store.system();
    const QList<QString> expected = {MetricFormatter::percent(system.cpuUsage), MetricFormatter::percent(system.memoryUsage),
                                     QStringLiteral("0"), system.thermalState};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(page.pills()[i]->value(), expected[i]) << i;
    EXPECT_FALSE(system.thermalState.isEmpty()) << "the laptop fixture has thermal zones";

    // The memory figure follows a new sample in place.
    harness.tree.write(QStringLiteral("proc/meminfo"),
                       "MemTotal:       16000000 kB\nMemFree:         1000000 kB\nMemAvailable:    4000000 kB\n"
                       "Buffers:          100000 kB\nCached:          3000000 kB\nSwapTotal: 0 kB\nSwapFree: 0 kB\n");
    StatusPill* memoryPill = page.pills()[1];
    harness.ticks(1);
    EXPECT_EQ(page.pills()[1], memoryPill);
    EXPECT_EQ(memoryPill->value(), MetricFormatter::percent(store.system().memoryUsage));
}

TEST_F(PagesTest, TokenPillCountsTodaysTokensOfTheLatestScan)
{
    const struct {
        std::int64_t tokens;
        const char* shown;
    } cases[] = {{999, "999"}, {1'234, "1.2K"}, {2'500'000, "2.5M"}};
    for (const auto& c : cases) {
        StoreHarness h;
        h.scannerOverride = std::make_unique<FixedTokensScanner>(c.tokens);
        MonitorStore& store = h.make();
        OverviewPage page(store);
        EXPECT_EQ(page.pills()[2]->value(), QStringLiteral("0")) << "before the first scan";
        store.refreshAgents();
        ASSERT_TRUE(waitFor([&] { return store.agents().todayMetrics.totalTokens == c.tokens; }));
        EXPECT_EQ(page.pills()[2]->value(), QString::fromLatin1(c.shown)) << c.tokens;
    }
}

TEST_F(PagesTest, OverviewGridFollowsTheStoredLayoutAndKeepsItsCards)
{
    MonitorStore& store = harness.make();
    store.refreshSystem(true);
    OverviewPage page(store);
    // No stored layout: the default dashboard layout's enabled cards, in its order.
    EXPECT_EQ(kindsOf(page.grid()), (QList<K>{K::agentTokens, K::agentLimits, K::cpu, K::memory, K::battery, K::disk,
                                              K::network, K::fan}));
    MonitorComponentCard* cpu = page.grid()->card(K::cpu);

    // A stored layout is followed while the page is shown; cards that stay are the same cards.
    const DashboardLayout stored = {{K::memory, S::large, true},  {K::cpu, S::small, true},         {K::disk, S::small, false},
                                    {K::fan, S::small, false},     {K::network, S::large, false},    {K::battery, S::small, false},
                                    {K::wifi, S::small, true},     {K::agentTokens, S::small, false}, {K::agentLimits, S::large, false},
                                    {K::audio, S::small, false}};
    UserDefaults::standard().setData(SettingsKeys::dashboardLayout, DashboardLayoutStorage::encode(stored));
    EXPECT_EQ(kindsOf(page.grid()), (QList<K>{K::memory, K::cpu, K::wifi}));
    EXPECT_EQ(page.grid()->card(K::cpu), cpu);
    EXPECT_EQ(page.grid()->card(K::memory)->config().size, S::large);

    // Ticks hand the cards new values without rebuilding them.
    harness.ticks(3);
    EXPECT_EQ(page.grid()->card(K::cpu), cpu);

    UserDefaults::standard().setData(SettingsKeys::dashboardLayout, DashboardLayoutStorage::encode(allDisabled(ComponentPlacement::dashboard)));
    EXPECT_TRUE(page.grid()->cards().isEmpty());
    EXPECT_TRUE(page.grid()->showsEmptyView());
}

TEST_F(PagesTest, AgentCardsOfTheOverviewGetEachScan)
{
    harness.scannerOverride = std::make_unique<FixedTokensScanner>(4'200);
    MonitorStore& store = harness.make();
    OverviewPage page(store);
    MonitorComponentCard* tokens = page.grid()->card(K::agentTokens);
    ASSERT_TRUE(tokens);
    ASSERT_TRUE(tokens->content()) << "the token card has its agent content";
    store.refreshAgents();
    ASSERT_TRUE(waitFor([&] { return store.agents().todayMetrics.totalTokens == 4'200 && !store.isRefreshingAgents(); }));
    drain();
    auto* content = qobject_cast<AgentTokensCardContent*>(tokens->content());
    ASSERT_TRUE(content);
    EXPECT_EQ(content->model().today, QStringLiteral("4.2K"));
    EXPECT_FALSE(content->showsSpinner()) << "the scan has ended";
    EXPECT_EQ(page.grid()->card(K::agentTokens), tokens);
}

TEST_F(PagesTest, SystemPageShowsTheFixedSystemCardsWhateverTheDashboardLayoutSays)
{
    // The user removed or switched off every system card on the dashboard.
    const DashboardLayout stored = {{K::wifi, S::small, true}, {K::audio, S::large, true}, {K::agentTokens, S::large, true},
                                    {K::cpu, S::small, false}};
    UserDefaults::standard().setData(SettingsKeys::dashboardLayout, DashboardLayoutStorage::encode(stored));
    MonitorStore& store = harness.make();
    store.refreshSystem(true);
    SystemResourcesPage page(store);

    const DashboardLayout expected = {{K::cpu, S::small, true},   {K::memory, S::small, true}, {K::disk, S::small, true},
                                      {K::battery, S::small, true}, {K::network, S::large, true}, {K::fan, S::small, true}};
    EXPECT_EQ(SystemResourcesPage::systemLayout(), expected);
    QList<K> kinds;
    for (const DashboardCardConfig& card : expected)
        kinds.append(card.kind);
    EXPECT_EQ(kindsOf(page.grid()), kinds);
    EXPECT_EQ(page.grid()->card(K::network)->config().size, S::large);

    EXPECT_EQ(page.strip()->figure(0)->value(), MetricFormatter::percent(store.system().cpuUsage));
    EXPECT_EQ(page.strip()->figure(2)->value(), MetricFormatter::percent(store.system().diskUsage));
    EXPECT_EQ(page.strip()->figure(3)->value(), store.system().thermalState);

    // The strip follows the store: a fuller disk shows at the next slow tick.
    harness.volumes.answer = VolumeStatistics::Capacity{500'000'000'000, 20'000'000'000};
    store.refreshSystem(true);
    EXPECT_EQ(page.strip()->figure(2)->value(), MetricFormatter::percent(store.system().diskUsage));
    EXPECT_EQ(page.strip()->figure(2)->value(), QStringLiteral("96%"));
}

TEST_F(PagesTest, ComponentsPageCountsEnabledCardsOfEachStoredLayout)
{
    const auto defaultCount = [](ComponentPlacement placement) {
        const DashboardLayout layout = DashboardLayoutStorage::defaultLayout(placement);
        return std::count_if(layout.cbegin(), layout.cend(), [](const DashboardCardConfig& c) { return c.isEnabled; });
    };
    const struct {
        const char* name;
        std::optional<QByteArray> data;
        ComponentPlacement placement;
        std::int64_t count;
    } cases[] = {
        {"absent dashboard", std::nullopt, ComponentPlacement::dashboard, defaultCount(ComponentPlacement::dashboard)},
        {"absent menu bar", std::nullopt, ComponentPlacement::menuBar, defaultCount(ComponentPlacement::menuBar)},
        {"unreadable", QByteArray("[{\"kind\":"), ComponentPlacement::dashboard, defaultCount(ComponentPlacement::dashboard)},
        {"all off", DashboardLayoutStorage::encode(allDisabled(ComponentPlacement::dashboard)), ComponentPlacement::dashboard, 0},
        {"two on", DashboardLayoutStorage::encode({{K::cpu, S::small, true}, {K::memory, S::small, false}, {K::disk, S::large, true},
                                                   {K::battery, S::small, false}, {K::network, S::large, false}, {K::fan, S::small, false},
                                                   {K::agentTokens, S::large, false}, {K::agentLimits, S::small, false},
                                                   {K::wifi, S::small, false}, {K::audio, S::small, false}}),
         ComponentPlacement::menuBar, 2},
        // Kinds the stored list lacks come in with their default state.
        {"partial", DashboardLayoutStorage::encode({{K::agentTokens, S::large, false}}), ComponentPlacement::dashboard,
         defaultCount(ComponentPlacement::dashboard) - 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ComponentManagementPage::enabledCount(c.data, c.placement), c.count) << c.name;
    EXPECT_EQ(defaultCount(ComponentPlacement::dashboard), 8);
}

TEST_F(PagesTest, ComponentsPageFollowsLayoutEditsWithoutReopening)
{
    UserDefaults& defaults = UserDefaults::standard();
    ComponentManagementPage page;
    EXPECT_EQ(page.dashboardCard()->count(), 8);
    EXPECT_EQ(page.menuBarCard()->count(), 5);

    DashboardLayout layout = DashboardLayoutStorage::defaultLayout(ComponentPlacement::dashboard);
    layout[2].isEnabled = false; // cpu off
    defaults.setData(SettingsKeys::dashboardLayout, DashboardLayoutStorage::encode(layout));
    EXPECT_EQ(page.dashboardCard()->count(), 7);
    EXPECT_EQ(page.menuBarCard()->count(), 5);

    defaults.setData(SettingsKeys::menuBarLayout, DashboardLayoutStorage::encode(allDisabled(ComponentPlacement::menuBar)));
    EXPECT_EQ(page.menuBarCard()->count(), 0);
    EXPECT_EQ(page.menuBarCard()->countText(), QStringLiteral("0 个已启用组件"));
}

TEST_F(PagesTest, ComponentsButtonOpensTheSettingsOnTheirComponentsPage)
{
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setString(SettingsKeys::settingsPage, QStringLiteral("general"));
    ComponentManagementPage page;
    QSignalSpy opened(&AppNavigation::shared(), &AppNavigation::settingsRequested);
    page.settingsButton()->click();
    EXPECT_EQ(opened.count(), 1);
    EXPECT_EQ(defaults.stringValue(SettingsKeys::settingsPage), QStringLiteral("components"));
}

TEST_F(PagesTest, PillsShareOneRowOnlyWhileTheyFit)
{
    MonitorStore& store = harness.make();
    store.refreshSystem(true);
    OverviewPage page(store);
    page.resize(1000, 700);
    page.show();
    drain();
    EXPECT_TRUE(page.pillsInRow());
    const QRect first = page.pills()[0]->geometry();
    const QRect last = page.pills()[3]->geometry();
    EXPECT_EQ(first.top(), last.top());
    EXPECT_NEAR(first.width(), last.width(), 1) << "the row's pills are equally wide";

    page.resize(330, 700);
    drain();
    EXPECT_FALSE(page.pillsInRow());
    EXPECT_GT(page.pills()[3]->geometry().top(), page.pills()[0]->geometry().bottom());
    EXPECT_EQ(page.pills()[0]->width(), page.pills()[3]->width());
}

TEST_F(PagesTest, WelcomeBannerPutsTheMascotAboveTheTextsWhenTheyDoNotFitBeside)
{
    DailyNote note;
    note.text = QStringLiteral("一段很长很长的句子，用来看横排放不下的时候吉祥物会不会跑到文字上面，并且文字会不会完整地换行显示出来");
    note.source = QStringLiteral("出处");
    note.dateText = QStringLiteral("12月14日");
    WelcomeBanner banner(note);
    banner.show();
    const int natural = 22 + 86 + 22 + banner.textNaturalWidth() + 22;

    banner.resize(natural + 10, banner.heightForWidth(natural + 10));
    EXPECT_TRUE(banner.isRow());
    EXPECT_LT(banner.mascotRect().right(), banner.noteLabel()->geometry().left());

    const int narrow = 400;
    banner.resize(narrow, banner.heightForWidth(narrow));
    EXPECT_FALSE(banner.isRow());
    EXPECT_LT(banner.mascotRect().bottom(), banner.noteLabel()->geometry().top());
    // The note wraps onto several lines and all of them fit in the banner.
    const QRect text = banner.noteLabel()->geometry();
    EXPECT_GT(text.height(), 2 * banner.noteLabel()->fontMetrics().height());
    EXPECT_GE(text.height(), banner.noteLabel()->heightForWidth(text.width()));
    EXPECT_LE(banner.dateLine()->geometry().bottom(), banner.height() - 22);
}

TEST_F(PagesTest, EnglishShowsTheEnglishEntriesAndKeepsValues)
{
    UserDefaults::standard().setString(SettingsKeys::appLanguage, QStringLiteral("en"));
    MonitorStore& store = harness.make();
    store.refreshSystem(true);
    OverviewPage overview(store);
    EXPECT_EQ(overview.titleLabel()->text(), QStringLiteral("Overview"));
    QStringList texts;
    for (const QLabel* label : overview.findChildren<QLabel*>())
        texts.append(label->text());
    EXPECT_TRUE(texts.contains(QStringLiteral("Current Data")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Daily Note")));
    EXPECT_EQ(overview.pills()[0]->value(), MetricFormatter::percent(store.system().cpuUsage));

    ComponentManagementPage components;
    EXPECT_EQ(components.dashboardCard()->countText(), QStringLiteral("8 cards enabled"));
    EXPECT_EQ(components.settingsButton()->text(), QStringLiteral("Open Card Settings"));
}

TEST_F(PagesTest, EachPageRendersInBothAppearances)
{
    MonitorStore& store = harness.make();
    store.refreshSystem(true);
    harness.ticks(4);
    store.refreshSystem(true);
    const QSize size(844, 720);
    for (const char* theme : {"light", "dark"}) {
        UserDefaults::standard().setString(SettingsKeys::appTheme, QString::fromLatin1(theme));
        const Appearance appearance = AppearanceManager::shared().current();
        const QColor canvas = OnePalette::canvas().resolve(appearance);
        const QColor card = OnePalette::card().resolve(appearance);
        const struct {
            const char* name;
            std::function<DashboardScrollPage*()> make;
        } pages[] = {
            {"overview", [&] { return new OverviewPage(store); }},
            {"system", [&] { return new SystemResourcesPage(store); }},
            {"components", [&] { return new ComponentManagementPage; }},
        };
        for (const auto& p : pages) {
            // The window's detail pane paints the canvas; the page itself draws none.
            QWidget host;
            DashboardScrollPage* page = p.make();
            host.setAutoFillBackground(true);
            QPalette palette = host.palette();
            palette.setColor(QPalette::Window, canvas);
            host.setPalette(palette);
            page->setParent(&host);
            host.resize(size);
            page->resize(size);
            host.show();
            drain();
            const QImage image = host.grab().toImage();
            EXPECT_TRUE(nearColor(image.pixelColor(10, 10), canvas)) << p.name << " " << theme;
            // The cards at the grid's edges keep their shadows: beside the first card the canvas
            // is shaded, not cut back to plain canvas.
            if (const auto* grid = page->findChild<ComponentGrid*>(); grid && appearance == Appearance::Light) {
                const QList<MonitorComponentCard*> cards = grid->cards();
                ASSERT_FALSE(cards.isEmpty()) << p.name;
                const MonitorComponentCard* edge = cards.first();
                const QPoint beside = edge->mapTo(&host, QPoint(-4, edge->height() / 2));
                EXPECT_FALSE(nearColor(pixelAt(image, beside), canvas, 4)) << p.name << " shadow left of the first card";
            }
            // The first item of the content starts with a surface in the card colour or the banner.
            const QWidget* first = page->content()->layout()->itemAt(0)->widget();
            if (!first)
                first = page->content()->layout()->itemAt(0)->layout()->itemAt(0)->widget();
            ASSERT_TRUE(first) << p.name;
            const QPoint inside = first->mapTo(&host, QPoint(first->width() / 2, 6));
            if (QByteArray(p.name) != "overview") {
                EXPECT_TRUE(nearColor(image.pixelColor(inside), card)) << p.name << " " << theme;
            }
        }
    }
    UserDefaults::standard().setString(SettingsKeys::appTheme, QStringLiteral("light"));
}

// The Overview stays on screen while the theme changes: its section headings take the new
// appearance's colours as every other text of the window does. They kept the old ones: #18222D on
// the dark canvas (1.10:1), #F5F6F7 on the light one (1.01:1), their subtitles at 2.81:1.
TEST_F(PagesTest, OverviewSectionHeadingsFollowAThemeChangeWhileShown)
{
    const struct {
        const char* from;
        const char* to;
    } cases[] = {{"light", "dark"}, {"dark", "light"}};
    MonitorStore& store = harness.make();
    store.refreshSystem(true);
    // The tour would start on its own and lie over the page.
    UserDefaults::standard().setInteger(SettingsKeys::onboardingVersion, SettingsKeys::currentOnboardingVersion);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " to " + c.to);
        UserDefaults::standard().setString(SettingsKeys::appTheme, QString::fromLatin1(c.from));
        DashboardWindow window;
        window.setPageFactory(DashboardDestination::overview, [&store] { return new OverviewPage(store); });
        window.resize(DashboardWindow::defaultWidth, DashboardWindow::defaultHeight);
        window.show();
        drain();
        ASSERT_NE(qobject_cast<OverviewPage*>(window.currentPage()), nullptr);
        const QList<SectionHeading*> headings = window.currentPage()->findChildren<SectionHeading*>();
        ASSERT_EQ(headings.size(), 2);

        UserDefaults::standard().setString(SettingsKeys::appTheme, QString::fromLatin1(c.to));
        drain();
        const Appearance appearance = AppearanceManager::shared().current();
        ASSERT_EQ(appearance, QByteArray(c.to) == "dark" ? Appearance::Dark : Appearance::Light);
        const QColor canvas = OnePalette::canvas().resolve(appearance);
        const QImage picture = window.grab().toImage();
        for (const SectionHeading* heading : headings) {
            const QList<QLabel*> texts = heading->findChildren<QLabel*>();
            ASSERT_EQ(texts.size(), 2) << "a title and a subtitle";
            for (const QLabel* text : texts) {
                const QRect area(text->mapTo(&window, QPoint(0, 0)), text->size());
                const QColor behind = pixelAt(picture, area.topLeft());
                EXPECT_TRUE(nearColor(behind, canvas)) << behind.name().toStdString() << " behind " << text->text().toStdString();
                const QColor ink = strongestPixel(picture, area, canvas);
                EXPECT_GE(Color::contrastRatio(ink, canvas), 4.5)
                    << text->text().toStdString() << ": " << ink.name().toStdString() << " on " << canvas.name().toStdString();
            }
        }
    }
    UserDefaults::standard().setString(SettingsKeys::appTheme, QStringLiteral("light"));
}

TEST_F(PagesTest, OverviewCardsLeavingOrEnteringTheLayoutMoveUnlessMotionIsReduced)
{
    MonitorStore& store = harness.make();
    store.refreshSystem(true);
    UserDefaults& defaults = UserDefaults::standard();
    const auto enabling = [](const QList<K>& kinds) {
        DashboardLayout layout = allDisabled(ComponentPlacement::dashboard);
        for (DashboardCardConfig& card : layout)
            card.isEnabled = kinds.contains(card.kind);
        return layout;
    };
    const DashboardLayout first = enabling({K::cpu, K::memory, K::disk});
    // memory switched off, fan switched on.
    const DashboardLayout second = enabling({K::cpu, K::disk, K::fan});

    for (const bool reduce : {true, false}) {
        SCOPED_TRACE(reduce ? "reduce motion" : "full motion");
        AppearanceManager::shared().setReduceMotion(reduce);
        defaults.setData(SettingsKeys::dashboardLayout, DashboardLayoutStorage::encode(first));
        OverviewPage page(store);
        page.resize(900, 900);
        page.show();
        drain();
        CardGridMotion* motion = page.gridMotion();
        ASSERT_TRUE(motion);
        MonitorComponentCard* cpu = page.grid()->card(K::cpu);
        QPointer<MonitorComponentCard> memory = page.grid()->card(K::memory);

        defaults.setData(SettingsKeys::dashboardLayout, DashboardLayoutStorage::encode(second));
        // Either way the grid holds the new cards at once, and kept cards are the same cards.
        EXPECT_EQ(kindsOf(page.grid()), (QList<K>{K::cpu, K::disk, K::fan}));
        EXPECT_EQ(page.grid()->card(K::cpu), cpu);
        EXPECT_TRUE(memory.isNull());
        MonitorComponentCard* fan = page.grid()->card(K::fan);
        ASSERT_TRUE(fan);
        QVariantAnimation* animation = motion->progress()->animation();

        if (reduce) {
            EXPECT_FALSE(motion->isRunning());
            EXPECT_EQ(animation->state(), QAbstractAnimation::Stopped);
            EXPECT_FALSE(motion->isVisible());
            EXPECT_TRUE(fan->isVisible());
            EXPECT_TRUE(motion->leaving().isEmpty());
            EXPECT_TRUE(motion->entering().isEmpty());
            continue;
        }

        EXPECT_TRUE(motion->isRunning());
        EXPECT_EQ(motion->leaving(), QList<K>{K::memory});
        EXPECT_EQ(motion->entering(), QList<K>{K::fan});
        EXPECT_TRUE(motion->isVisible());
        EXPECT_FALSE(fan->isVisible()); // its picture grows in over it
        EXPECT_TRUE(cpu->isVisible());

        animation->setCurrentTime(CardGridMotion::durationMs / 2);
        const qreal halfway = motion->progress()->value();
        EXPECT_GT(halfway, 0);
        EXPECT_LT(halfway, 1);
        EXPECT_TRUE(motion->isRunning());

        // Stepped to its end, the motion rests at its target with no animation left running.
        animation->setCurrentTime(CardGridMotion::durationMs);
        EXPECT_EQ(motion->progress()->value(), 1);
        EXPECT_FALSE(motion->isRunning());
        EXPECT_EQ(animation->state(), QAbstractAnimation::Stopped);
        EXPECT_FALSE(motion->isVisible());
        EXPECT_TRUE(fan->isVisible());
        EXPECT_TRUE(motion->leaving().isEmpty());
        EXPECT_TRUE(motion->entering().isEmpty());

        // A change that arrives mid-way ends the running one first: its entering card shows.
        defaults.setData(SettingsKeys::dashboardLayout, DashboardLayoutStorage::encode(first));
        ASSERT_TRUE(motion->isRunning());
        MonitorComponentCard* memoryAgain = page.grid()->card(K::memory);
        ASSERT_TRUE(memoryAgain);
        EXPECT_FALSE(memoryAgain->isVisible());
        defaults.setData(SettingsKeys::dashboardLayout, DashboardLayoutStorage::encode(second));
        EXPECT_EQ(motion->leaving(), QList<K>{K::memory});
        EXPECT_EQ(motion->entering(), QList<K>{K::fan});
        motion->finish();
        EXPECT_FALSE(motion->isRunning());
        for (MonitorComponentCard* card : page.grid()->cards())
            EXPECT_TRUE(card->isVisible()) << int(card->kind());
    }
}
