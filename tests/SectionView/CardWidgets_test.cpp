#include "SectionView/CardPrimitives.h"
#include "SectionView/CleanupVisuals.h"
#include "SectionView/ComponentGrid.h"
#include "SectionView/MonitorComponentCard.h"
#include "SectionView/SystemCardContents.h"

#include "Core/L10n.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "Platform/DesktopTools.h"
#include "UI/Appearance.h"
#include "UI/FittedText.h"
#include "UI/OnePalette.h"
#include "UI/ShadowBleed.h"
#include "support/FixtureTree.h"
#include "support/TempHome.h"
#include "support/WidgetChecks.h"

#include <QFileInfo>
#include <QImage>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using K = MonitorComponentKind;
using S = DashboardCardSize;

SystemSnapshot busyMachine()
{
    SystemSnapshot s;
    s.cpuUsage = 0.42;
    s.cpuUser = QStringLiteral("28%");
    s.cpuSystem = QStringLiteral("14%");
    s.memoryUsage = 0.71;
    s.memoryApp = QStringLiteral("9.2 GB");
    s.memoryWired = QStringLiteral("2.1 GB");
    s.diskUsage = 0.9;
    s.diskUsed = QStringLiteral("412 GB");
    s.diskFree = QStringLiteral("88 GB");
    s.batteryLevel = 0.64;
    s.batteryTime = QStringLiteral("3:12");
    s.batteryCycles = QStringLiteral("213");
    s.batteryState = QStringLiteral("放电中");
    s.batteryFullChargeCapacity = 4380;
    s.batteryHealth = 87.5;
    s.downloadSpeed = QStringLiteral("1.2 MB/s");
    s.uploadSpeed = QStringLiteral("84 KB/s");
    s.networkIP = QStringLiteral("192.168.1.23");
    s.fanRPM = std::nullopt;
    s.sensorTemperature = 45.26;
    return s;
}

MonitorHistories someHistory()
{
    MonitorHistories h;
    for (int i = 0; i < 24; ++i) {
        h.cpu.append(0.3 + 0.3 * std::sin(i / 3.0));
        h.memory.append(0.6 + 0.01 * i);
        h.network.append(std::fmod(i * 0.17, 1.0));
    }
    return h;
}

// A test with its own settings, the light theme, motion on and the cards' tools looked up in a
// fixture folder with a recording launcher.
class CardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaults::standard().setString(SettingsKeys::appTheme, QStringLiteral("light"));
        AppearanceManager::shared().setReduceMotion(false);
        tree.mkdir(QStringLiteral("bin"));
        DesktopTools::shared().setSearchDirectories({tree.path(QStringLiteral("bin"))});
        DesktopTools::shared().setApplicationFolders({tree.path(QStringLiteral("applications"))});
        DesktopTools::shared().setLauncher(
            [this](const QString& program, const QStringList&, DesktopTools::EndedEarly endedEarly) {
                launched.append(QFileInfo(program).fileName());
                endings.append(std::move(endedEarly));
                return true;
            });
    }
    void TearDown() override
    {
        AppearanceManager::shared().setReduceMotion(false);
        DesktopTools::shared().resetSearchDirectories();
        DesktopTools::shared().resetApplicationFolders();
        DesktopTools::shared().resetLauncher();
    }
    void install(const QString& tool)
    {
        tree.write(QStringLiteral("bin/") + tool, "#!/bin/sh\n");
        tree.chmod(QStringLiteral("bin/") + tool, 0755);
    }

    TempHome home;
    FixtureTree tree;
    QStringList launched;
    // What each launch was told to report if its tool quits at once with a failure.
    QList<DesktopTools::EndedEarly> endings;
};

QImage render(QWidget& widget, QSize size)
{
    widget.resize(size);
    widget.show();
    QCoreApplication::processEvents();
    return widget.grab().toImage();
}

} // namespace

TEST_F(CardTest, CardFillFollowsTheAppearance)
{
    MonitorComponentCard card(DashboardCardConfig{K::cpu, S::small, true}, false);
    card.showSystem(busyMachine());
    const QImage light = render(card, QSize(260, 170));
    // Inside the left padding, halfway down: only the card's fill is drawn there.
    EXPECT_LE(colorDistance(light.pixelColor(8, 85), QColor(0xFF, 0xFF, 0xFF)), 3);

    UserDefaults::standard().setString(SettingsKeys::appTheme, QStringLiteral("dark"));
    const QImage dark = card.grab().toImage();
    EXPECT_LE(colorDistance(dark.pixelColor(8, 85), QColor(0x27, 0x2A, 0x31)), 3);
}

TEST_F(CardTest, RingArcFollowsItsValue)
{
    const QColor tint = OnePalette::blue();
    // The stroke, 7 wide, straddles the 70-pixel frame: the widget is 77 across and the stroke's
    // middle lies on the frame's circle, 35 from the centre. Sample its 3, 6 and 9 o'clock points
    // just outside the frame and the 3 o'clock point just inside.
    struct Case {
        double value;
        bool right;
        bool bottom;
        bool left;
    } cases[] = {
        {0, false, false, false},
        {0.3, true, false, false},
        {0.6, true, true, false},
        {1, true, true, true},
        {1.3, true, true, true},
        {-0.2, false, false, false},
        {std::numeric_limits<double>::quiet_NaN(), false, false, false},
    };
    for (const Case& c : cases) {
        ProgressRing ring(70);
        ring.setTint(tint);
        ring.setValue(c.value);
        const QImage image = render(ring, ring.sizeHint());
        ASSERT_EQ(image.size(), QSize(77, 77));
        const QPoint centre(38, 38);
        EXPECT_EQ(colorDistance(image.pixelColor(centre + QPoint(36, 0)), tint) < 40, c.right) << c.value;
        EXPECT_EQ(colorDistance(image.pixelColor(centre + QPoint(33, 0)), tint) < 40, c.right) << c.value;
        EXPECT_EQ(colorDistance(image.pixelColor(centre + QPoint(0, 36)), tint) < 40, c.bottom) << c.value;
        EXPECT_EQ(colorDistance(image.pixelColor(centre - QPoint(37, 0)), tint) < 40, c.left) << c.value;
    }
}

TEST_F(CardTest, CompletedRingIsMintWhateverItsTint)
{
    ProgressRing ring(70);
    ring.setTint(OnePalette::coral());
    ring.setValue(1);
    ring.setCleanupCompleted(true); // not yet shown: the look switches at once
    const QImage image = render(ring, ring.sizeHint());
    EXPECT_LT(colorDistance(image.pixelColor(2, 38), OnePalette::mint()), 40);
}

TEST_F(CardTest, CardsUpdateInPlace)
{
    ComponentGrid grid(true);
    grid.setLayout({{K::cpu, S::small, true}, {K::memory, S::small, true}, {K::network, S::large, true}});
    grid.resize(340, 600);
    MonitorComponentCard* cpu = grid.card(K::cpu);
    ASSERT_NE(cpu, nullptr);
    auto* content = qobject_cast<RingCardContent*>(cpu->content());
    ASSERT_NE(content, nullptr);
    for (int tick = 0; tick < 5; ++tick) {
        SystemSnapshot s = busyMachine();
        s.cpuUsage = tick / 10.0;
        grid.showSystem(s);
    }
    EXPECT_EQ(grid.card(K::cpu), cpu);
    EXPECT_EQ(content->ring()->value(), 0.4);
    EXPECT_EQ(content->ring()->label(), QStringLiteral("40%"));

    // Resized in the layout: the same card and content, now with its sparkline.
    grid.showHistories(someHistory());
    EXPECT_FALSE(content->sparkline()->isVisibleTo(cpu));
    grid.setLayout({{K::cpu, S::large, true}, {K::memory, S::small, false}, {K::network, S::large, true}});
    EXPECT_EQ(grid.card(K::cpu), cpu);
    EXPECT_EQ(cpu->content(), content);
    EXPECT_TRUE(content->sparkline()->isVisibleTo(cpu));
    EXPECT_EQ(content->sparkline()->size(), QSize(80, 38));
    EXPECT_EQ(grid.card(K::memory), nullptr);
    EXPECT_EQ(grid.cards().size(), 2);
}

TEST_F(CardTest, GridArrangesRowsAndShowsTheEmptyView)
{
    // The cards lie inside the room the grid keeps for their shadows.
    ComponentGrid compact(true);
    compact.setLayout({{K::cpu, S::small, true}, {K::network, S::large, true}, {K::disk, S::small, true}});
    const QMargins bleed = compact.shadowBleed();
    const int compactWidth = 340 + bleed.left() + bleed.right();
    compact.resize(compactWidth, compact.heightForWidth(compactWidth));
    compact.show();
    const QRect cpu = compact.card(K::cpu)->geometry();
    const QRect network = compact.card(K::network)->geometry();
    EXPECT_EQ(cpu.topLeft(), QPoint(bleed.left(), bleed.top()));
    EXPECT_EQ(cpu.width(), 165); // half of the row less half the spacing
    EXPECT_EQ(network.width(), 340);
    EXPECT_EQ(network.top(), cpu.bottom() + 1 + 10);
    EXPECT_GE(cpu.height(), 116);
    EXPECT_GE(network.height(), 132);

    ComponentGrid full(false);
    full.setLayout({{K::cpu, S::small, true}, {K::memory, S::small, true}, {K::disk, S::small, true}});
    const int fullWidth = 500 + full.shadowBleed().left() + full.shadowBleed().right();
    full.resize(fullWidth, full.heightForWidth(fullWidth));
    full.show();
    EXPECT_EQ(full.card(K::cpu)->geometry().width(), 242);
    EXPECT_EQ(full.card(K::memory)->geometry().left(), full.shadowBleed().left() + 242 + 16);
    EXPECT_EQ(full.height(), full.card(K::disk)->geometry().bottom() + 1 + full.shadowBleed().bottom());
    EXPECT_GT(full.card(K::disk)->geometry().top(), full.card(K::cpu)->geometry().bottom());

    // The message's coral grid symbol, counted in a picture of the grid.
    const auto coralPixels = [](QWidget& widget) {
        const QImage image = widget.grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                count += pixel.red() > 200 && pixel.green() < 150 && pixel.blue() < 140;
            }
        return count;
    };
    EXPECT_FALSE(compact.emptyView()->isVisible());
    for (bool mode : {true, false}) {
        ComponentGrid empty(mode);
        empty.setLayout({{K::cpu, S::small, false}});
        empty.resize(400, empty.heightForWidth(400));
        empty.show();
        EXPECT_TRUE(empty.cards().isEmpty());
        ASSERT_TRUE(empty.emptyView()->isVisible()) << mode;
        EXPECT_EQ(empty.emptyView()->geometry(), empty.contentsRect()) << mode << " fills the grid inside its shadow room";
        EXPECT_GT(coralPixels(empty), 20) << mode;
        // A card switched on takes the message away; no card at all brings it back.
        empty.setLayout({{K::cpu, S::small, true}});
        EXPECT_FALSE(empty.emptyView()->isVisible()) << mode;
        EXPECT_FALSE(empty.showsEmptyView()) << mode;
        empty.setLayout({});
        EXPECT_TRUE(empty.emptyView()->isVisible()) << mode;
        EXPECT_TRUE(empty.showsEmptyView()) << mode;
    }
}

TEST_F(CardTest, RowsGrowWhenACardShowsMore)
{
    ComponentGrid grid(true);
    grid.setLayout({{K::battery, S::small, true}, {K::disk, S::small, true}});
    render(grid, QSize(340, 400));
    MonitorComponentCard* battery = grid.card(K::battery);
    const int placeholderHeight = battery->height();
    // A battery appears: three metrics beside the ring need more than the card's minimum height.
    grid.showSystem(busyMachine());
    const int needed = battery->content()->sizeHint().height() + 2 * 13 + 27 + 10;
    EXPECT_GE(battery->height(), needed);
    EXPECT_GT(battery->height(), placeholderHeight);
    EXPECT_EQ(grid.card(K::disk)->height(), battery->height());
    EXPECT_GE(grid.heightForWidth(340), needed);
}

TEST_F(CardTest, TapOpensTheDestinationAndKeepsTheFailureUntilASuccess)
{
    MonitorComponentCard cpu(DashboardCardConfig{K::cpu, S::small, true}, true);
    cpu.performTap();
    EXPECT_EQ(cpu.actionError(), L10n::string(QStringLiteral("无法打开活动监视器")));
    render(cpu, QSize(200, 130));
    QTest::mouseClick(&cpu, Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_EQ(cpu.actionError(), L10n::string(QStringLiteral("无法打开活动监视器")));

    install(QStringLiteral("plasma-systemmonitor"));
    QTest::mouseClick(&cpu, Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_EQ(cpu.actionError(), std::nullopt);
    EXPECT_EQ(launched, QStringList{QStringLiteral("plasma-systemmonitor")});

    MonitorComponentCard battery(DashboardCardConfig{K::battery, S::small, true}, true);
    battery.performTap();
    EXPECT_EQ(battery.actionError(), L10n::string(QStringLiteral("无法打开电池设置")));

    MonitorComponentCard memory(DashboardCardConfig{K::memory, S::small, true}, true);
    memory.performTap();
    EXPECT_EQ(memory.actionError(), std::nullopt);

    launched.clear();
    for (K kind : {K::disk, K::network, K::fan, K::agentTokens, K::agentLimits, K::wifi, K::audio}) {
        MonitorComponentCard card(DashboardCardConfig{kind, S::small, true}, true);
        card.performTap();
        EXPECT_EQ(card.actionError(), std::nullopt) << rawValue(kind).toStdString();
    }
    EXPECT_TRUE(launched.isEmpty());
}

// A tool that starts and quits at once with a failure (another desktop's settings) opened
// nothing: the card says so as it does for a missing tool. The Wi-Fi and audio panes report no
// failure at all.
TEST_F(CardTest, AToolThatQuitsAtOnceIsReportedLikeAMissingOne)
{
    for (const char* tool : {"gnome-system-monitor", "gnome-control-center", "pavucontrol"})
        install(QString::fromLatin1(tool));
    const struct {
        K kind;
        const char* failure;
    } cases[] = {
        {K::cpu, "无法打开活动监视器"},
        {K::memory, "无法打开活动监视器"},
        {K::battery, "无法打开电池设置"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.kind).toStdString());
        MonitorComponentCard card(DashboardCardConfig{c.kind, S::small, true}, true);
        endings.clear();
        card.performTap();
        EXPECT_EQ(card.actionError(), std::nullopt) << "it started";
        ASSERT_EQ(endings.size(), 1);
        ASSERT_TRUE(endings.first());
        endings.first()();
        EXPECT_EQ(card.actionError(), L10n::string(QString::fromUtf8(c.failure)));
    }

    // The report may come after the card is gone.
    std::optional<MonitorComponentCard> gone(std::in_place, DashboardCardConfig{K::battery, S::small, true}, true);
    endings.clear();
    gone->performTap();
    gone.reset();
    ASSERT_EQ(endings.size(), 1);
    endings.first()();

    for (K kind : {K::wifi, K::audio}) {
        MonitorComponentCard card(DashboardCardConfig{kind, S::small, true}, true);
        endings.clear();
        card.settingsButton()->click();
        ASSERT_EQ(endings.size(), 1);
        if (endings.first())
            endings.first()();
        EXPECT_EQ(card.actionError(), std::nullopt) << rawValue(kind).toStdString();
    }
}

TEST_F(CardTest, GearOpensTheDesktopSettings)
{
    install(QStringLiteral("nm-connection-editor"));
    install(QStringLiteral("pavucontrol"));
    MonitorComponentCard wifi(DashboardCardConfig{K::wifi, S::small, true}, true);
    MonitorComponentCard audio(DashboardCardConfig{K::audio, S::small, true}, true);
    ASSERT_NE(wifi.settingsButton(), nullptr);
    wifi.settingsButton()->click();
    audio.settingsButton()->click();
    EXPECT_EQ(launched, (QStringList{QStringLiteral("nm-connection-editor"), QStringLiteral("pavucontrol")}));
    EXPECT_EQ(wifi.settingsButton()->toolTip(), L10n::string(QStringLiteral("网络设置")));
}

TEST_F(CardTest, CleanupSequenceOnTheMemoryCard)
{
    MonitorComponentCard memory(DashboardCardConfig{K::memory, S::small, true}, true);
    MonitorComponentCard cpu(DashboardCardConfig{K::cpu, S::small, true}, true);
    int cleanups = 0;
    memory.setCleanMemoryHandler([&cleanups] { ++cleanups; });
    render(memory, QSize(200, 130));
    ASSERT_NE(memory.cleanupButton(), nullptr);
    memory.cleanupButton()->click();
    EXPECT_EQ(cleanups, 1);

    auto* ring = qobject_cast<RingCardContent*>(memory.content())->ring();
    memory.setCleanupState(true, std::nullopt);
    cpu.setCleanupState(true, std::nullopt);
    EXPECT_FALSE(memory.cleanupButton()->isEnabled());
    EXPECT_TRUE(memory.sweep()->isCleaning());
    EXPECT_TRUE(ring->isCleaning());
    ASSERT_NE(ring->cleanupRing(), nullptr);
    EXPECT_TRUE(ring->cleanupRing()->isVisible());
    EXPECT_TRUE(ring->cleanupRing()->isSpinning());
    // It lies 5 pixels outside the ring's frame on every side.
    EXPECT_EQ(ring->cleanupRing()->geometry(),
              ring->ringRect().translated(ring->pos()).adjusted(-5, -5, 5, 5).toAlignedRect());
    EXPECT_FALSE(qobject_cast<RingCardContent*>(cpu.content())->ring()->isCleaning());
    memory.cleanupButton()->click();
    EXPECT_EQ(cleanups, 1);

    const QString message = QStringLiteral("已释放 12 MB");
    memory.setCleanupState(false, message);
    cpu.setCleanupState(false, message);
    EXPECT_TRUE(memory.cleanupCompleted());
    EXPECT_TRUE(memory.cleanupButton()->showsCheckmark());
    EXPECT_FALSE(ring->cleanupRing()->isVisible());
    EXPECT_TRUE(ring->cleanupCompleted());
    EXPECT_GT(memory.cleanupFlash(), 0);
    EXPECT_FALSE(cpu.cleanupCompleted());
    EXPECT_EQ(memory.cleanupButton()->toolTip(), message);
    EXPECT_FALSE(memory.sweep()->isCleaning());

    // A new message within the 1.2 seconds starts the completed look again.
    QTest::qWait(700);
    memory.setCleanupState(false, QStringLiteral("已释放 3 MB"));
    QTest::qWait(700);
    EXPECT_TRUE(memory.cleanupCompleted());
    EXPECT_TRUE(QTest::qWaitFor([&memory] { return !memory.cleanupCompleted(); }, 2000));
    EXPECT_EQ(memory.cleanupFlash(), 0);
    EXPECT_FALSE(ring->cleanupCompleted());

    // The message going away ends the look at once.
    memory.setCleanupState(false, QStringLiteral("again"));
    EXPECT_TRUE(memory.cleanupCompleted());
    memory.setCleanupState(false, std::nullopt);
    EXPECT_FALSE(memory.cleanupCompleted());
}

// Lit, the flash ring lies on the card's edge; fading, it grows outward beyond the card. It is
// drawn beside the card in the grid, over it, with room around the card for that growth, and
// takes no clicks.
TEST_F(CardTest, CleanupFlashRingHasRoomToGrowOutward)
{
    ComponentGrid grid(false);
    grid.setLayout({{K::memory, S::small, true}});
    render(grid, QSize(380, grid.heightForWidth(380)));
    MonitorComponentCard* memory = grid.card(K::memory);
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(memory->flashRing(), nullptr) << "made at the first flash";
    memory->setCleanupState(false, QStringLiteral("已释放 12 MB"));
    QWidget* ring = memory->flashRing();
    ASSERT_NE(ring, nullptr);
    EXPECT_TRUE(ring->isVisible());
    EXPECT_EQ(ring->parentWidget(), &grid);
    EXPECT_TRUE(ring->testAttribute(Qt::WA_TransparentForMouseEvents));
    // Grown by 4 percent the ring reaches 2 percent of the card's width beyond each side.
    const int reach = int(std::ceil(0.02 * memory->width()));
    EXPECT_TRUE(ring->geometry().contains(memory->geometry().adjusted(-reach, -reach, reach, reach)));
    // Lit at full strength it shows on the card's left edge.
    const QImage image = ring->grab().toImage();
    const QPoint edge = memory->geometry().topLeft() - ring->geometry().topLeft() + QPoint(1, memory->height() / 2);
    EXPECT_GT(pixelAt(image, edge).alpha(), 100);
    EXPECT_TRUE(QTest::qWaitFor([ring] { return !ring->isVisible(); }, 2000)) << "gone once faded";
}

TEST_F(CardTest, ReduceMotionShowsNoFlashAndStillKeepsTheCheckmark)
{
    AppearanceManager::shared().setReduceMotion(true);
    MonitorComponentCard memory(DashboardCardConfig{K::memory, S::small, true}, true);
    render(memory, QSize(200, 130));
    memory.setCleanupState(true, std::nullopt);
    EXPECT_FALSE(memory.sweep()->isTraveling());
    EXPECT_EQ(memory.sweep()->bandRect(), QRectF(40, 0, 120, 130));
    memory.setCleanupState(false, QStringLiteral("done"));
    EXPECT_TRUE(memory.cleanupCompleted());
    EXPECT_EQ(memory.cleanupFlash(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&memory] { return !memory.cleanupCompleted(); }, 2000));
}

TEST_F(CardTest, SweepTravelsOnlyWhileCleaning)
{
    MemoryCleanupSweep sweep;
    render(sweep, QSize(200, 100));
    EXPECT_TRUE(sweep.bandRect().isEmpty());
    sweep.setCleaning(true);
    EXPECT_TRUE(sweep.isTraveling());
    EXPECT_EQ(sweep.bandRect().width(), 120);
    sweep.setCleaning(false);
    EXPECT_FALSE(sweep.isTraveling());
    EXPECT_TRUE(sweep.bandRect().isEmpty());
}

TEST_F(CardTest, HeaderAndStatusDot)
{
    SystemSnapshot s;
    s.cpuUsage = 0.85;
    MonitorComponentCard cpuCompactSmall(DashboardCardConfig{K::cpu, S::small, true}, true);
    MonitorComponentCard cpuCompactLarge(DashboardCardConfig{K::cpu, S::large, true}, true);
    MonitorComponentCard cpuFull(DashboardCardConfig{K::cpu, S::small, true}, false);
    EXPECT_FALSE(cpuCompactSmall.showsSubtitle());
    EXPECT_TRUE(cpuCompactLarge.showsSubtitle());
    EXPECT_TRUE(cpuFull.showsSubtitle());
    cpuFull.showSystem(s);
    EXPECT_EQ(cpuFull.statusColor(), CardModel::statusRed());
    // Switched to the dark appearance, the shown dot takes the dark red at once.
    UserDefaults::standard().setString(SettingsKeys::appTheme, QStringLiteral("dark"));
    auto* dot = cpuFull.findChild<StatusDot*>();
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(dot->color(), CardModel::statusRed(Appearance::Dark));
    UserDefaults::standard().setString(SettingsKeys::appTheme, QStringLiteral("light"));
    EXPECT_EQ(dot->color(), CardModel::statusRed(Appearance::Light));

    MonitorComponentCard limits(DashboardCardConfig{K::agentLimits, S::small, true}, false);
    EXPECT_EQ(limits.statusColor(), tint(K::agentLimits));
    limits.setPrimaryLimitUsed(0.9);
    EXPECT_EQ(limits.statusColor(), CardModel::statusRed());

    MonitorComponentCard battery(DashboardCardConfig{K::battery, S::large, true}, false);
    battery.showSystem(SystemSnapshot{});
    EXPECT_EQ(battery.statusColor(), tint(K::battery));
    EXPECT_EQ(battery.primaryProgress(), 0);
}

TEST_F(CardTest, BatteryContentWithAndWithoutABattery)
{
    MonitorComponentCard large(DashboardCardConfig{K::battery, S::large, true}, false);
    auto* content = qobject_cast<BatteryCardContent*>(large.content());
    ASSERT_NE(content, nullptr);
    large.showSystem(SystemSnapshot{});
    EXPECT_TRUE(content->showsPlaceholder());
    EXPECT_TRUE(content->placeholder()->isVisibleTo(&large));

    large.showSystem(busyMachine());
    EXPECT_FALSE(content->placeholder()->isVisibleTo(&large));
    EXPECT_TRUE(content->capacityLine()->isVisibleTo(&large));
    EXPECT_EQ(content->capacityLine()->text(), L10n::format(QStringLiteral("最大容量 %d mAh · 健康 %d%%"), 4380, 88));
    EXPECT_EQ(content->ring()->label(), QStringLiteral("64%"));

    large.setConfig(DashboardCardConfig{K::battery, S::small, true});
    EXPECT_FALSE(content->capacityLine()->isVisibleTo(&large));
}

TEST_F(CardTest, NetworkAndFanContents)
{
    MonitorComponentCard network(DashboardCardConfig{K::network, S::small, true}, true);
    auto* net = qobject_cast<NetworkCardContent*>(network.content());
    network.showSystem(busyMachine());
    EXPECT_FALSE(net->sparkline()->isVisibleTo(&network));
    EXPECT_EQ(net->speeds()->first()->value(), QStringLiteral("1.2 MB/s"));
    network.setConfig(DashboardCardConfig{K::network, S::large, true});
    EXPECT_TRUE(net->sparkline()->isVisibleTo(&network));
    EXPECT_EQ(net->sparkline()->height(), 30);
    EXPECT_EQ(net->address()->text(), QStringLiteral("192.168.1.23"));

    MonitorComponentCard fan(DashboardCardConfig{K::fan, S::small, true}, false);
    auto* content = qobject_cast<FanCardContent*>(fan.content());
    fan.showSystem(busyMachine());
    EXPECT_EQ(content->figure()->text(), QStringLiteral("—"));
    EXPECT_EQ(content->unit()->text(), L10n::string(QStringLiteral("传感器不可用")));
    EXPECT_EQ(content->thermal()->second()->value(), QStringLiteral("45.3 °C"));
}

// The cooling card's figure and its unit stand on one baseline, in either language's face and in
// both modes: the unit sat a few pixels below the figure's foot. Digits and the capitals of "RPM"
// end on the baseline, so the lowest row of each text's ink is where its baseline lies.
TEST_F(CardTest, FanFigureAndUnitShareTheirBaseline)
{
    const auto lowestInk = [](const QImage& image, const QWidget* label, const QWidget* card, const QColor& fill) {
        const qreal ratio = image.devicePixelRatio();
        const QRect box(label->mapTo(card, QPoint(0, 0)), label->size());
        const QRect area = QRect((QPointF(box.topLeft()) * ratio).toPoint(), (QSizeF(box.size()) * ratio).toSize()).intersected(image.rect());
        for (int y = area.bottom(); y >= area.top(); --y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (Color::contrastRatio(image.pixelColor(x, y), fill) >= 2.5)
                    return y / ratio;
        return -1.0;
    };
    SystemSnapshot machine = busyMachine();
    machine.fanRPM = 1200;
    const QColor fill = OnePalette::card().resolve(Appearance::Light);
    for (const char* language : {"zh-Hans", "en"}) {
        UserDefaults::standard().setString(SettingsKeys::appLanguage, QString::fromLatin1(language));
        for (bool compact : {true, false}) {
            SCOPED_TRACE(std::string(language) + (compact ? " compact" : " full"));
            MonitorComponentCard card(DashboardCardConfig{K::fan, S::small, true}, compact);
            card.showSystem(machine);
            const QImage image = render(card, QSize(260, card.heightForWidth(260)));
            auto* content = qobject_cast<FanCardContent*>(card.content());
            ASSERT_NE(content, nullptr);
            ASSERT_EQ(content->unit()->text(), QStringLiteral("RPM"));
            const qreal figure = lowestInk(image, content->figure(), &card, fill);
            const qreal unit = lowestInk(image, content->unit(), &card, fill);
            ASSERT_GT(figure, 0);
            ASSERT_GT(unit, 0);
            EXPECT_LE(std::abs(figure - unit), 1.0) << "figure's foot " << figure << ", unit's " << unit;
        }
    }
    UserDefaults::standard().setString(SettingsKeys::appLanguage, QStringLiteral("zh-Hans"));
}

TEST_F(CardTest, EverySystemCardShowsItsValuesWholeInBothModesAndAppearances)
{
    const SystemSnapshot machine = busyMachine();
    const MonitorHistories history = someHistory();
    const QHash<K, QStringList> values = {
        {K::cpu, {"28%", "14%"}},
        {K::memory, {"9.2 GB", "2.1 GB"}},
        {K::disk, {"412 GB", "88 GB"}},
        {K::battery, {"3:12", "213", "放电中"}},
        {K::network, {"1.2 MB/s", "84 KB/s"}},
        {K::fan, {"—", "传感器不可用", "45.3 °C"}},
    };
    for (const char* theme : {"light", "dark"}) {
        UserDefaults::standard().setString(SettingsKeys::appTheme, QString::fromLatin1(theme));
        const QColor fill = OnePalette::card().resolve(AppearanceManager::shared().current());
        for (bool compact : {true, false}) {
            for (S size : {S::small, S::large}) {
                for (K kind : {K::cpu, K::memory, K::disk, K::battery, K::network, K::fan}) {
                    SCOPED_TRACE(rawValue(kind).toStdString() + (compact ? " compact " : " full ") + rawValue(size).toStdString()
                                 + " " + theme);
                    MonitorComponentCard card(DashboardCardConfig{kind, size, true}, compact);
                    card.showSystem(machine);
                    card.showHistories(history);
                    const int width = compact ? (size == S::small ? 165 : 340) : 320;
                    const QImage image = render(card, QSize(width, card.heightForWidth(width)));
                    // Inside the padding at the bottom: only the card's fill.
                    const int padding = cardMetrics(compact).padding;
                    EXPECT_LE(colorDistance(pixelAt(image, QPoint(card.width() / 2, card.height() - padding / 2)), fill), 9);
                    EXPECT_EQ(cutOffChildren(&card), QStringList());
                    const QStringList texts = shownTexts(&card);
                    for (const QString& value : values.value(kind))
                        EXPECT_TRUE(texts.contains(value)) << value.toStdString() << " in " << texts.join(QStringLiteral(" | ")).toStdString();
                }
            }
        }
    }
    UserDefaults::standard().setString(SettingsKeys::appTheme, QStringLiteral("light"));
}

// Along the grid's edges the cards keep their shadows and rounded corners: the grid holds the
// room for them, and a page lays it out with that room reaching into its padding.
TEST_F(CardTest, GridKeepsItsCardsShadowsWhole)
{
    QWidget page;
    page.setAutoFillBackground(true);
    QPalette palette = page.palette();
    const QColor canvas = OnePalette::canvas().resolve(Appearance::Light);
    palette.setColor(QPalette::Window, canvas);
    page.setPalette(palette);
    auto* column = new QVBoxLayout(&page);
    column->setContentsMargins(28, 28, 28, 28);
    auto* grid = new ComponentGrid(false);
    grid->setLayout({{K::cpu, S::small, true}, {K::memory, S::small, true}, {K::disk, S::small, true}});
    grid->showSystem(busyMachine());
    ShadowBleed::addWidget(column, grid, grid->shadowBleed());
    page.resize(560, 600);
    page.show();
    QCoreApplication::processEvents();
    const QImage image = page.grab().toImage();
    MonitorComponentCard* first = grid->card(K::cpu);
    const QRect card(first->mapTo(&page, QPoint(0, 0)), first->size());
    EXPECT_EQ(card.left(), 28) << "the cards line up with the page's padding";
    const QColor left = pixelAt(image, QPoint(card.left() - 4, card.center().y()));
    const QColor above = pixelAt(image, QPoint(card.center().x(), card.top() - 2));
    const QColor below = pixelAt(image, QPoint(card.center().x(), card.bottom() + 6));
    const QColor corner = pixelAt(image, card.topLeft() + QPoint(1, 1));
    EXPECT_GE(colorDistance(left, canvas), 12) << "shadow beside the card " << left.name().toStdString();
    EXPECT_GE(colorDistance(above, canvas), 3) << "shadow above the card " << above.name().toStdString();
    EXPECT_GE(colorDistance(below, canvas), 12) << "shadow under the card " << below.name().toStdString();
    // Outside the rounded corner the page shows, shaded a little, not the card's white.
    EXPECT_GE(colorDistance(corner, QColor(Qt::white)), 12) << corner.name().toStdString();
}
