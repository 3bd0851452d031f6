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
#include "support/FixtureTree.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using K = MonitorComponentKind;
using S = DashboardCardSize;

int distance(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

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
        DesktopTools::shared().setLauncher([this](const QString& program, const QStringList&) {
            launched.append(QFileInfo(program).fileName());
            return true;
        });
    }
    void TearDown() override
    {
        AppearanceManager::shared().setReduceMotion(false);
        DesktopTools::shared().resetSearchDirectories();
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
    EXPECT_LE(distance(light.pixelColor(8, 85), QColor(0xFF, 0xFF, 0xFF)), 3);

    UserDefaults::standard().setString(SettingsKeys::appTheme, QStringLiteral("dark"));
    const QImage dark = card.grab().toImage();
    EXPECT_LE(distance(dark.pixelColor(8, 85), QColor(0x27, 0x2A, 0x31)), 3);
}

TEST_F(CardTest, RingArcFollowsItsValue)
{
    const QColor tint = OnePalette::blue();
    // The ring's stroke runs 3.5 inside its 70-pixel frame: sample its 3, 6 and 9 o'clock points.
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
        ASSERT_EQ(image.size(), QSize(70, 70));
        EXPECT_EQ(distance(image.pixelColor(66, 35), tint) < 40, c.right) << c.value;
        EXPECT_EQ(distance(image.pixelColor(35, 66), tint) < 40, c.bottom) << c.value;
        EXPECT_EQ(distance(image.pixelColor(3, 35), tint) < 40, c.left) << c.value;
    }
}

TEST_F(CardTest, CompletedRingIsMintWhateverItsTint)
{
    ProgressRing ring(70);
    ring.setTint(OnePalette::coral());
    ring.setValue(1);
    ring.setCleanupCompleted(true); // not yet shown: the look switches at once
    const QImage image = render(ring, ring.sizeHint());
    EXPECT_LT(distance(image.pixelColor(3, 35), OnePalette::mint()), 40);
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
    ComponentGrid compact(true);
    compact.setLayout({{K::cpu, S::small, true}, {K::network, S::large, true}, {K::disk, S::small, true}});
    compact.resize(340, compact.heightForWidth(340));
    compact.show();
    const QRect cpu = compact.card(K::cpu)->geometry();
    const QRect network = compact.card(K::network)->geometry();
    EXPECT_EQ(cpu.width(), 165); // half of the row less half the spacing
    EXPECT_EQ(network.width(), 340);
    EXPECT_EQ(network.top(), cpu.bottom() + 1 + 10);
    EXPECT_GE(cpu.height(), 116);
    EXPECT_GE(network.height(), 132);

    ComponentGrid full(false);
    full.setLayout({{K::cpu, S::small, true}, {K::memory, S::small, true}, {K::disk, S::small, true}});
    full.resize(500, full.heightForWidth(500));
    full.show();
    EXPECT_EQ(full.card(K::cpu)->geometry().width(), 242);
    EXPECT_EQ(full.card(K::memory)->geometry().left(), 242 + 16);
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
        EXPECT_EQ(empty.emptyView()->geometry(), QRect(0, 0, 400, empty.height())) << mode;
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
    // It lies 5 pixels outside the ring on every side.
    EXPECT_EQ(ring->cleanupRing()->geometry(), ring->geometry().adjusted(-5, -5, 5, 5));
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

TEST_F(CardTest, ScreenshotsOfEverySystemCard)
{
    const QString folder = QStringLiteral(MORROWDIAL_BINARY_DIR "/screenshots/cards");
    ASSERT_TRUE(QDir().mkpath(folder));
    const SystemSnapshot machine = busyMachine();
    const MonitorHistories history = someHistory();
    for (const char* theme : {"light", "dark"}) {
        UserDefaults::standard().setString(SettingsKeys::appTheme, QString::fromLatin1(theme));
        for (bool compact : {true, false}) {
            for (S size : {S::small, S::large}) {
                for (K kind : {K::cpu, K::memory, K::disk, K::battery, K::network, K::fan}) {
                    MonitorComponentCard card(DashboardCardConfig{kind, size, true}, compact);
                    card.showSystem(machine);
                    card.showHistories(history);
                    const int width = compact ? (size == S::small ? 165 : 340) : 320;
                    const QImage image = render(card, QSize(width, card.heightForWidth(width)));
                    const QString name = QStringLiteral("%1/%2-%3-%4-%5.png")
                                             .arg(folder, rawValue(kind), compact ? QStringLiteral("compact") : QStringLiteral("full"),
                                                  rawValue(size), QString::fromLatin1(theme));
                    EXPECT_TRUE(image.save(name)) << name.toStdString();
                }
            }
        }
        ComponentGrid grid(true);
        grid.setLayout({{K::cpu, S::small, true}, {K::memory, S::small, true}, {K::network, S::large, true},
                        {K::disk, S::small, true}, {K::battery, S::small, true}, {K::fan, S::large, true}});
        grid.showSystem(machine);
        grid.showHistories(history);
        grid.setCleanupState(true, std::nullopt);
        const QImage image = render(grid, QSize(340, grid.heightForWidth(340)));
        EXPECT_TRUE(image.save(QStringLiteral("%1/grid-compact-%2.png").arg(folder, QString::fromLatin1(theme))));
    }
}
