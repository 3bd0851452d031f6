#include "Core/MenuBarStyle.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "MenuBar/FakeXembedTray.h"
#include "MenuBar/RepaintingPanel.h"
#include "MenuBar/TrayController.h"
#include "QuickStatus/QuickStatusMonitor.h"
#include "Store/StoreHarness.h"
#include "TrayApp/QuickStatusLayouts.h"
#include "support/Eventually.h"
#include "support/NoWaitOnFifo.h"
#include "support/PrivateDisplay.h"
#include "support/TempHome.h"
#include "UI/Appearance.h"
#include "UI/AppNavigation.h"
#include "UI/ApplicationStyle.h"
#include "UI/UiFonts.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFontInfo>
#include <QMenu>
#include <QSignalSpy>

#include <chrono>
#include <cstdio>
#include <functional>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

SystemSnapshot systemWith(std::optional<double> battery, double cpu = 0.25, double memory = 0.5)
{
    SystemSnapshot system;
    system.cpuUsage = cpu;
    system.memoryUsage = memory;
    system.batteryLevel = battery;
    return system;
}

QuickStatusSnapshot quickWith(std::optional<double> volume, std::optional<bool> muted)
{
    QuickStatusSnapshot quick;
    quick.volume = volume;
    quick.muted = muted;
    return quick;
}

struct DescriptionCase {
    const char* name;
    MenuBarStyle style;
    SystemSnapshot system;
    QuickStatusSnapshot quick;
    QString first;
    QString last;
};

TEST(TrayStatusDescription, NamesTheStylesParts)
{
    TempHome home;
    const DescriptionCase cases[] = {
        {"muted trio", MenuBarStyle::systemTrio, systemWith(0.5), quickWith(0.4, true), QStringLiteral("电量 50%"),
         QStringLiteral("音量 静音")},
        {"no volume", MenuBarStyle::systemTrio, systemWith(0.5), quickWith(std::nullopt, false),
         QStringLiteral("电量 50%"), QStringLiteral("音量 —")},
        {"trio without battery", MenuBarStyle::systemTrio, systemWith(std::nullopt), quickWith(0.4, false),
         QStringLiteral("电量 台式电脑"), QStringLiteral("音量 40%")},
        {"resources without battery", MenuBarStyle::resourceTrio, systemWith(std::nullopt), quickWith(0.4, false),
         QStringLiteral("CPU 25%"), QStringLiteral("电量 —")},
        {"metrics", MenuBarStyle::metrics, systemWith(0.875), {}, QStringLiteral("CPU 25%"), QStringLiteral("电量 88%")},
    };
    for (const DescriptionCase& c : cases) {
        const QStringList parts = TrayController::statusDescription(c.style, c.system, c.quick).split(QStringLiteral(" · "));
        ASSERT_EQ(parts.size(), 3) << c.name;
        EXPECT_EQ(parts.first(), c.first) << c.name;
        EXPECT_EQ(parts.last(), c.last) << c.name;
        if (c.style != MenuBarStyle::systemTrio) {
            EXPECT_EQ(parts[1], QStringLiteral("内存 50%")) << c.name;
        }
    }
}

TEST(TrayKinds, DropBatteryWithoutALevelAndKeepTheStoredOrder)
{
    using K = MonitorComponentKind;
    struct Case {
        std::optional<QString> stored;
        std::optional<double> battery;
        QList<K> kinds;
    };
    const Case cases[] = {
        {QString(), 0.5, {}},
        {QStringLiteral("disk,fan"), 0.5, {}},
        {QStringLiteral("cpu,battery"), std::nullopt, {K::cpu}},
        {QStringLiteral("cpu,battery"), 0.5, {K::cpu, K::battery}},
        {QStringLiteral("tokens,cpu"), std::nullopt, {K::agentTokens, K::cpu}},
        {std::nullopt, std::nullopt, {K::cpu}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TrayController::kinds(c.stored, systemWith(c.battery)), c.kinds) << c.stored.value_or("<absent>").toStdString();
}

TEST(TrayImage, MetricsWithoutEntriesDrawTheWaveformSymbol)
{
    TempHome home;
    CompactIconOptions options;
    options.symbol = QStringLiteral("bolt.fill");
    const QImage empty = TrayController::image(MenuBarStyle::metrics, options, {}, systemWith(0.5), {}, {}, false);
    CompactIconOptions waveform;
    waveform.symbol = QStringLiteral("waveform.path.ecg");
    EXPECT_FALSE(empty.isNull());
    EXPECT_EQ(empty, TrayController::image(MenuBarStyle::symbol, waveform, {}, systemWith(0.5), {}, {}, false));
    EXPECT_NE(empty, TrayController::image(MenuBarStyle::symbol, options, {}, systemWith(0.5), {}, {}, false));

    // With entries the square shows the first value: a different CPU load gives another image.
    const QList<MonitorComponentKind> cpu{MonitorComponentKind::cpu};
    const QImage low = TrayController::image(MenuBarStyle::metrics, options, cpu, systemWith(0.5, 0.07), {}, {}, false);
    const QImage high = TrayController::image(MenuBarStyle::metrics, options, cpu, systemWith(0.5, 0.93), {}, {}, false);
    EXPECT_EQ(low.width(), low.height());
    EXPECT_NE(low, high);
}

enum class Ink { none, light, dark, mixed };

// Whether the drawn pixels of an icon are all light, all dark, or neither.
Ink ink(const QImage& image)
{
    int light = 0;
    int darkPixels = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() < 200)
                continue;
            if (pixel.lightness() > 200)
                ++light;
            else if (pixel.lightness() < 55)
                ++darkPixels;
        }
    if (light > 10 && darkPixels == 0)
        return Ink::light;
    if (darkPixels > 10 && light == 0)
        return Ink::dark;
    return light + darkPixels == 0 ? Ink::none : Ink::mixed;
}

class TrayControllerTest : public testing::Test {
protected:
    TrayControllerTest()
    {
        harness.make();
    }

    std::unique_ptr<TrayController> makeController()
    {
        return std::make_unique<TrayController>(TrayController::Sources{
            .store = *harness.store,
            .quickStatus = monitor,
            .defaults = UserDefaults::standard(),
            .startScreenTime = [this] { ++screenTimeStarts; },
            .darkPanel = [this] { return dark; },
        });
    }

    StoreHarness harness;
    QuickStatusMonitor monitor{QuickStatusSources{}};
    int screenTimeStarts = 0;
    bool dark = false;
};

TEST_F(TrayControllerTest, HandsTheTrayANewIconOnlyWhenTheImageChanges)
{
    UserDefaults::standard().setString(SettingsKeys::menuBarStyle, QStringLiteral("metrics"));
    UserDefaults::standard().setString(SettingsKeys::menuBarMetric, QStringLiteral("memory"));
    auto tray = makeController();
    EXPECT_EQ(tray->iconUpdateCount(), 1);

    // Publications that leave the picture as it was do not touch the tray.
    Q_EMIT harness.store->systemChanged();
    Q_EMIT harness.store->agentsChanged();
    Q_EMIT monitor.snapshotChanged();
    UserDefaults::standard().setString(SettingsKeys::appTheme, QStringLiteral("dark"));
    EXPECT_EQ(tray->iconUpdateCount(), 1);

    // The panel turning dark redraws once.
    dark = true;
    tray->refresh();
    tray->refresh();
    EXPECT_EQ(tray->iconUpdateCount(), 2);

    // So does another style, and the tray then holds that image: the waveform symbol in white
    // for the dark panel, then in black once the panel is light again.
    UserDefaults::standard().setString(SettingsKeys::menuBarStyle, QStringLiteral("symbol"));
    EXPECT_EQ(tray->iconUpdateCount(), 3);
    EXPECT_EQ(ink(tray->currentImage()), Ink::light);
    EXPECT_EQ(ink(tray->trayIcon().icon().pixmap(QSize(64, 64)).toImage()), Ink::light);
    dark = false;
    tray->refresh();
    EXPECT_EQ(tray->iconUpdateCount(), 4);
    EXPECT_EQ(ink(tray->currentImage()), Ink::dark);
    EXPECT_EQ(ink(tray->trayIcon().icon().pixmap(QSize(64, 64)).toImage()), Ink::dark);
}

TEST_F(TrayControllerTest, StyleAndLayoutChangesStartAndStopTheQuickStatus)
{
    // Neither layout shows a Wi-Fi or audio card: only the systemTrio icon needs the quick status.
    storeLayoutsWithConnectionAndAudio(false);
    auto tray = makeController();
    tray->start();
    EXPECT_TRUE(monitor.isActive()) << "systemTrio by default";
    struct Step {
        const char* what;
        std::function<void()> change;
        bool active;
    };
    const Step steps[] = {
        {"metrics", [] { UserDefaults::standard().setString(SettingsKeys::menuBarStyle, QStringLiteral("metrics")); }, false},
        {"systemTrio again", [] { UserDefaults::standard().setString(SettingsKeys::menuBarStyle, QStringLiteral("systemTrio")); }, true},
        {"resourceTrio", [] { UserDefaults::standard().setString(SettingsKeys::menuBarStyle, QStringLiteral("resourceTrio")); }, false},
        {"an audio card on", [] { storeLayoutsWithConnectionAndAudio(true); }, true},
        {"the last one off", [] { storeLayoutsWithConnectionAndAudio(false); }, false},
        {"a style that names none counts as systemTrio", [] { UserDefaults::standard().setString(SettingsKeys::menuBarStyle, QStringLiteral("Trio")); }, true},
    };
    for (const Step& step : steps) {
        step.change();
        EXPECT_EQ(monitor.isActive(), step.active) << step.what;
    }
}

// Without a panel source of its own the tray reads the session: GNOME's top bar is dark under the
// default light scheme; elsewhere, with nothing said, the desktop's light palette decides.
TEST_F(TrayControllerTest, WithoutAGivenPanelTheSessionDecides)
{
    UserDefaults::standard().setString(SettingsKeys::menuBarStyle, QStringLiteral("symbol"));
    ScopedEnv display("DISPLAY", QByteArray()); // no XEmbed tray to ask
    ScopedEnv desktop("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
    auto tray = std::make_unique<TrayController>(TrayController::Sources{
        .store = *harness.store,
        .quickStatus = monitor,
        .defaults = UserDefaults::standard(),
        .startScreenTime = [] {},
    });
    EXPECT_EQ(ink(tray->currentImage()), Ink::light) << "white on GNOME's dark top bar";
    EXPECT_GE(tray->currentImage().devicePixelRatio(), TrayController::iconPixelRatio);

    // Read again when the appearance changes.
    qputenv("XDG_CURRENT_DESKTOP", "XFCE");
    UserDefaults::standard().setString(SettingsKeys::appTheme, QStringLiteral("dark"));
    EXPECT_EQ(ink(tray->currentImage()), Ink::dark) << "black on the light palette";
}

// Leaves the desktop's colour-scheme preference as it found it: none.
struct PortalPreferenceReset {
    ~PortalPreferenceReset() { AppearanceManager::shared().setDesktopPreference(std::nullopt); }
};

// Writes `text` to `path` the way Plasma saves kdeglobals: a new file renamed over the old one.
void replaceByRename(const QString& path, const QByteArray& text)
{
    const QString temporary = path + QStringLiteral(".new");
    QFile file(temporary);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    ASSERT_EQ(std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()), 0);
}

// The desktop changes under a program whose own theme stays "light", and each change reaches the
// tray icon without a restart: the portal's preference, kdeglobals replaced by rename, an XEmbed
// tray that comes up after the program, and that tray's suggested colours.
TEST_F(TrayControllerTest, FollowsTheDesktopWhileTheProgramsOwnThemeStaysFixed)
{
    PrivateDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "needs Xvfb";
    ScopedEnv onDisplay("DISPLAY", display.name().toLocal8Bit());
    ScopedEnv desktop("XDG_CURRENT_DESKTOP", "KDE");
    PortalPreferenceReset resetPortal;
    UserDefaults::standard().setString(SettingsKeys::appTheme, QStringLiteral("light"));
    UserDefaults::standard().setString(SettingsKeys::menuBarStyle, QStringLiteral("symbol"));
    const QString kdeglobals = harness.home.configHome() + QStringLiteral("/kdeglobals");
    // Connected first: the fresh server may turn the first clients away, and the tray below
    // connects only once.
    FakeXembedTray xembed(display.name().toLocal8Bit());
    ASSERT_TRUE(xembed.ok());
    auto tray = std::make_unique<TrayController>(TrayController::Sources{
        .store = *harness.store,
        .quickStatus = monitor,
        .defaults = UserDefaults::standard(),
        .startScreenTime = [] {},
    });
    ASSERT_EQ(ink(tray->currentImage()), Ink::dark) << "nothing known: the desktop's light palette";

    const struct {
        const char* what;
        std::function<void()> change;
        Ink ink;
    } steps[] = {
        {"the portal comes to prefer dark", [] { AppearanceManager::shared().setDesktopPreference(Appearance::Dark); },
         Ink::light},
        {"Plasma saves a light Breeze scheme, which outranks the portal",
         [&] { replaceByRename(kdeglobals, "[Colors:Window]\nBackgroundNormal=239,240,241\n"); }, Ink::dark},
        {"Breeze Dark replaces it", [&] { replaceByRename(kdeglobals, "[Colors:Window]\nBackgroundNormal=32,35,38\n"); },
         Ink::light},
        {"an XEmbed tray started after the program asks for dark icons",
         [&] { xembed.own(FakeXembedTray::Rgb16{0x3030, 0x3030, 0x3030}); }, Ink::dark},
        {"the tray's suggested colour turns light", [&] { xembed.setColours({0xFFFF, 0xFFFF, 0xFFFF}); }, Ink::light},
    };
    for (const auto& step : steps) {
        step.change();
        EXPECT_TRUE(eventually([&] { return ink(tray->currentImage()) == step.ink; })) << step.what;
    }

    // The session is asked when it says something changed, and a few times after; never on the
    // store's ticks.
    EXPECT_TRUE(eventually([&] { return !tray->rereadingPanel(); })) << "the reads of a change never end";
    const int reads = tray->panelReads();
    harness.ticks(3);
    EXPECT_EQ(tray->panelReads(), reads);
}

// A panel that suggests no icon colours, with a clock at its far end: painted once in a while or
// as fast as the server takes it, the clock costs no reading of the panel and no X connection. A
// paint around the icon is read once and the icon follows it. A paint that leaves the pixels
// around the icon as they were (a desktop set again in its colour, seen through a translucent
// panel) costs that one reading and nothing after it.
TEST_F(TrayControllerTest, OnlyAPaintAroundTheIconIsReadAndOnlyAChangeCostsMore)
{
    PrivateDisplay display(QStringLiteral("1280x800"), PrivateDisplay::Audit::connections);
    ASSERT_FALSE(display.name().isEmpty()) << "needs Xvfb";
    ScopedEnv onDisplay("DISPLAY", display.name().toLocal8Bit());
    ScopedEnv desktop("XDG_CURRENT_DESKTOP", "XFCE");
    ScopedEnv wayland("WAYLAND_DISPLAY", QByteArray());
    ScopedEnv session("XDG_SESSION_TYPE", "x11");
    UserDefaults::standard().setString(SettingsKeys::appTheme, QStringLiteral("light"));
    UserDefaults::standard().setString(SettingsKeys::menuBarStyle, QStringLiteral("symbol"));
    // A bottom panel of the screen with the icon near its right end (the offscreen screen's device
    // pixels are its logical ones); the clock 100 pixels left of the icon.
    const QRect place(1120, 760, 160, 40);
    const QRect icon(1250, 769, 22, 22);
    const QRect clock(20, 15, 10, 10);
    const QRect aroundIcon = icon.adjusted(-6, -6, 6, 6).translated(-place.topLeft());
    constexpr uint32_t light = 0xEEEEEE;
    constexpr uint32_t dark = 0x1F2023;
    RepaintingPanel panel(display.name().toLocal8Bit(), place);
    ASSERT_TRUE(panel.ok());
    panel.paint(light);
    auto tray = std::make_unique<TrayController>(TrayController::Sources{
        .store = *harness.store,
        .quickStatus = monitor,
        .defaults = UserDefaults::standard(),
        .startScreenTime = [] {},
        .iconGeometry = [icon] { return icon; },
    });
    // As when the panel takes the icon in: the panel is read, and read again a few times.
    UserDefaults::standard().setString(SettingsKeys::appTheme, QStringLiteral("dark"));
    ASSERT_TRUE(eventually([&] { return !tray->rereadingPanel(); })) << "the reads of a change never end";
    ASSERT_EQ(ink(tray->currentImage()), Ink::dark) << "black on the light panel";
    const qint64 self = QCoreApplication::applicationPid();
    const int connections = display.connectionsFrom(self);
    const int reads = tray->panelReads();

    // The clock ticks, then the panel turns dark around the icon.
    for (int tick = 0; tick < 5; ++tick) {
        panel.fill(clock, tick % 2 ? light : dark);
        QCoreApplication::processEvents();
    }
    for (int tick = 0; tick < 500; ++tick)
        panel.fill(clock, tick % 2 ? light : dark, false);
    panel.fill(aroundIcon, dark);
    EXPECT_TRUE(eventually([&] { return ink(tray->currentImage()) == Ink::light; })) << "the icon did not follow";
    EXPECT_EQ(tray->panelReads(), reads + 1) << "the clock's paints were read";
    EXPECT_FALSE(tray->rereadingPanel());

    // The same dark painted again around the icon: one reading, nothing after it.
    const int updates = tray->iconUpdateCount();
    for (int again = 0; again < 3; ++again)
        panel.fill(aroundIcon, dark);
    EXPECT_TRUE(eventually([&] { return tray->panelReads() > reads + 1; })) << "the paint around the icon was not read";
    EXPECT_EQ(tray->panelReads(), reads + 2);
    EXPECT_FALSE(tray->rereadingPanel()) << "a paint that changed nothing is read again";
    EXPECT_EQ(tray->iconUpdateCount(), updates);
    EXPECT_EQ(display.connectionsFrom(self), connections) << "the panel was read on new X connections";
}

// Any X client may rewrite the tray manager's suggested colours, as often as it likes. Written again
// in the same colour, a reading that equals the last draws nothing anew; rewritten back and forth
// every 10 ms, the changes are gathered as the panel's paints are, at most one reading per
// gathering (and the few rereads after the last), and the icon ends in the colour written last.
TEST_F(TrayControllerTest, TheTraysColoursRewrittenCostOneReadingPerGatheringAndNoDrawingWhenUnchanged)
{
    PrivateDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "needs Xvfb";
    ScopedEnv onDisplay("DISPLAY", display.name().toLocal8Bit());
    ScopedEnv desktop("XDG_CURRENT_DESKTOP", "XFCE");
    // The metrics strip is drawn on every refresh: a refresh shows in imagesDrawn.
    UserDefaults::standard().setString(SettingsKeys::menuBarStyle, QStringLiteral("metrics"));
    UserDefaults::standard().setString(SettingsKeys::menuBarMetric, QStringLiteral("cpu"));
    constexpr FakeXembedTray::Rgb16 black{0, 0, 0};
    constexpr FakeXembedTray::Rgb16 white{0xFFFF, 0xFFFF, 0xFFFF};
    FakeXembedTray xembed(display.name().toLocal8Bit());
    ASSERT_TRUE(xembed.ok());
    xembed.own(black);
    auto tray = std::make_unique<TrayController>(TrayController::Sources{
        .store = *harness.store,
        .quickStatus = monitor,
        .defaults = UserDefaults::standard(),
        .startScreenTime = [] {},
    });
    ASSERT_TRUE(eventually([&] { return ink(tray->currentImage()) == Ink::dark; })) << "the tray asks for black";
    ASSERT_TRUE(eventually([&] { return !tray->rereadingPanel(); })) << "the reads of a change never end";

    // The same black written again and again.
    const int drawn = tray->imagesDrawn();
    int reads = tray->panelReads();
    for (int again = 0; again < 20; ++again) {
        xembed.setColours(black);
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(eventually([&] { return tray->panelReads() > reads; })) << "the colours written were not read";
    ASSERT_TRUE(eventually([&] { return !tray->rereadingPanel(); })) << "the reads of a change never end";
    EXPECT_EQ(tray->imagesDrawn(), drawn) << "a reading equal to the last was drawn anew";
    EXPECT_EQ(ink(tray->currentImage()), Ink::dark);

    // White and black by turns every 10 ms for a second, ending in white.
    reads = tray->panelReads();
    QElapsedTimer writing;
    writing.start();
    for (int write = 0; write < 100; ++write) {
        xembed.setColours(write % 2 ? white : black);
        QTest::qWait(10);
    }
    xembed.setColours(white);
    EXPECT_TRUE(eventually([&] { return ink(tray->currentImage()) == Ink::light; })) << "the icon did not follow";
    ASSERT_TRUE(eventually([&] { return !tray->rereadingPanel(); })) << "the reads of a change never end";
    // A gathering takes 100 ms, and starts only when a change comes after the reading before.
    const qint64 gatherings = writing.elapsed() / 100 + 1;
    EXPECT_LE(tray->panelReads() - reads, gatherings + qint64(TrayController::panelRereads.size()))
        << "over " << writing.elapsed() << " ms";
}

// A kdeglobals that is not a regular file, such as a FIFO nobody writes to, holds up nothing on
// Plasma: the tray is built at once with the scheme unknown, and a scheme saved over it later is
// followed.
TEST_F(TrayControllerTest, AKdeglobalsThatIsNoRegularFileHoldsUpNothing)
{
    UserDefaults::standard().setString(SettingsKeys::menuBarStyle, QStringLiteral("symbol"));
    ScopedEnv display("DISPLAY", QByteArray()); // the scheme is the only clue to read
    ScopedEnv desktop("XDG_CURRENT_DESKTOP", "KDE");
    const QString kdeglobals = harness.home.configHome() + QStringLiteral("/kdeglobals");
    ASSERT_EQ(::mkfifo(QFile::encodeName(kdeglobals).constData(), 0600), 0);
    std::unique_ptr<TrayController> tray;
    EXPECT_TRUE(returnsHereWithoutAWriter(
        [&] {
            tray = std::make_unique<TrayController>(TrayController::Sources{
                .store = *harness.store,
                .quickStatus = monitor,
                .defaults = UserDefaults::standard(),
                .startScreenTime = [] {},
            });
        },
        {kdeglobals}, std::chrono::seconds(10)));
    ASSERT_NE(tray, nullptr);
    EXPECT_EQ(ink(tray->currentImage()), Ink::dark) << "nothing known: the desktop's light palette";

    replaceByRename(kdeglobals, "[Colors:Window]\nBackgroundNormal=32,35,38\n");
    EXPECT_TRUE(eventually([&] { return ink(tray->currentImage()) == Ink::light; })) << "Breeze Dark saved over it";
}

// Each store tick publishes a new snapshot; the system trio shows none of the processor's or
// memory's figures, so such a tick draws nothing, while a battery change still does.
TEST_F(TrayControllerTest, SystemTrioIsDrawnAgainOnlyForWhatItShows)
{
    harness.store->refreshSystem(true);
    auto tray = makeController();
    ASSERT_EQ(tray->imagesDrawn(), 1);
    const QImage before = tray->currentImage();

    FixtureMachines::writeProcStat(harness.tree, "cpu  9000 50 4000 9000 100 10 20 5 0 0");
    harness.ticks(3);
    EXPECT_EQ(tray->imagesDrawn(), 1);
    EXPECT_EQ(tray->iconUpdateCount(), 1);

    // BAT0 runs down to nothing: the ring shows less.
    harness.tree.remove(QStringLiteral("sys/class/power_supply/BAT1"));
    FixtureMachines::writeSupply(harness.tree, QStringLiteral("BAT0"),
                                 "POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Discharging\n"
                                 "POWER_SUPPLY_ENERGY_FULL=50000000\nPOWER_SUPPLY_ENERGY_NOW=1000000\n");
    harness.ticks(1);
    EXPECT_EQ(tray->imagesDrawn(), 2);
    EXPECT_EQ(tray->iconUpdateCount(), 2);
    EXPECT_NE(tray->currentImage(), before);
}

TEST_F(TrayControllerTest, TooltipFollowsTheStyleAndCarriesTheMetricsStrip)
{
    UserDefaults::standard().setString(SettingsKeys::menuBarStyle, QStringLiteral("metrics"));
    UserDefaults::standard().setString(SettingsKeys::menuBarMetric, QStringLiteral("cpu,memory"));
    auto tray = makeController();
    const QStringList lines = tray->currentToolTip().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("CPU "))) << lines[0].toStdString();
    EXPECT_EQ(lines[1].count(QStringLiteral(" · ")), 1) << lines[1].toStdString();
    EXPECT_EQ(tray->trayIcon().toolTip(), tray->currentToolTip());

    // An unknown style text reads as systemTrio.
    UserDefaults::standard().setString(SettingsKeys::menuBarStyle, QStringLiteral("Metrics"));
    EXPECT_TRUE(tray->currentToolTip().startsWith(QStringLiteral("电量 "))) << tray->currentToolTip().toStdString();
    EXPECT_FALSE(tray->currentToolTip().contains(QLatin1Char('\n')));
}

TEST_F(TrayControllerTest, StartBeginsAllSamplingOnce)
{
    auto tray = makeController();
    EXPECT_FALSE(harness.store->isStarted());
    tray->start();
    EXPECT_TRUE(harness.store->isStarted());
    EXPECT_EQ(screenTimeStarts, 1);
    tray->start();
    EXPECT_TRUE(harness.store->isStarted());
}

TEST_F(TrayControllerTest, ALeftClickAsksForThePopoverAndOtherClicksDoNot)
{
    auto tray = makeController();
    QSignalSpy requests(tray.get(), &TrayController::popoverRequested);
    Q_EMIT tray->trayIcon().activated(QSystemTrayIcon::Context);
    Q_EMIT tray->trayIcon().activated(QSystemTrayIcon::DoubleClick);
    EXPECT_EQ(requests.size(), 0);
    Q_EMIT tray->trayIcon().activated(QSystemTrayIcon::Trigger);
    EXPECT_EQ(requests.size(), 1);
}

TEST_F(TrayControllerTest, ContextMenuHoldsTheProgramCommandsInOrder)
{
    auto tray = makeController();
    // As the menu shows them: a single '&' of a text marks a mnemonic and is not drawn.
    auto titles = [&] {
        QStringList result;
        for (QAction* action : tray->contextMenu()->actions())
            result << (action->isSeparator() ? QStringLiteral("-") : action->iconText());
        return result;
    };
    EXPECT_EQ(titles(), (QStringList{QStringLiteral("打开仪表盘"), QStringLiteral("设置…"), QStringLiteral("-"),
                                     QStringLiteral("关于 Morrowdial"), QStringLiteral("检查更新…"), QStringLiteral("-"),
                                     QStringLiteral("隐私政策"), QStringLiteral("帮助与支持"), QStringLiteral("-"),
                                     QStringLiteral("退出 Morrowdial")}));
    UserDefaults::standard().setString(SettingsKeys::appLanguage, QStringLiteral("en"));
    const QStringList english = titles();
    EXPECT_EQ(english.first(), QStringLiteral("Open Dashboard"));
    EXPECT_EQ(english.at(1), QStringLiteral("Settings…"));
    EXPECT_EQ(english.at(3), QStringLiteral("About Morrowdial"));
    EXPECT_EQ(english.at(7), QStringLiteral("Help & Support")) << "the '&' of the translation is a letter";
    EXPECT_EQ(english.last(), QStringLiteral("Quit Morrowdial"));
}

// The tray's menu is a way into the windows as the popover's "更多" menu is: where a panel's click
// never reaches the popover, and the program stays out of the taskbar, nothing else opens them.
// Each entry asks for its window, in either language, and the settings entry leaves the page the
// window shows as it was.
TEST_F(TrayControllerTest, ContextMenuOpensTheDashboardAndTheSettingsInBothLanguages)
{
    UserDefaults::standard().setString(SettingsKeys::settingsPage, QStringLiteral("agents"));
    auto tray = makeController();
    const auto entry = [&](const QString& title) -> QAction* {
        for (QAction* action : tray->contextMenu()->actions())
            if (action->iconText() == title)
                return action;
        return nullptr;
    };
    const struct {
        const char* language;
        QString dashboard;
        QString settings;
    } languages[] = {
        {"zh-Hans", QStringLiteral("打开仪表盘"), QStringLiteral("设置…")},
        {"en", QStringLiteral("Open Dashboard"), QStringLiteral("Settings…")},
    };
    for (const auto& language : languages) {
        SCOPED_TRACE(language.language);
        UserDefaults::standard().setString(SettingsKeys::appLanguage, QString::fromLatin1(language.language));
        QSignalSpy dashboards(&AppNavigation::shared(), &AppNavigation::showDashboardRequested);
        QSignalSpy settings(&AppNavigation::shared(), &AppNavigation::settingsRequested);
        QAction* dashboard = entry(language.dashboard);
        QAction* settingsEntry = entry(language.settings);
        ASSERT_NE(dashboard, nullptr);
        ASSERT_NE(settingsEntry, nullptr);
        EXPECT_TRUE(dashboard->isEnabled());
        EXPECT_TRUE(settingsEntry->isEnabled());

        dashboard->trigger();
        EXPECT_EQ(dashboards.size(), 1);
        EXPECT_EQ(settings.size(), 0);
        settingsEntry->trigger();
        EXPECT_EQ(dashboards.size(), 1);
        EXPECT_EQ(settings.size(), 1);
        EXPECT_EQ(UserDefaults::standard().stringValue(SettingsKeys::settingsPage), QStringLiteral("agents"));
    }
}

// The tray's menu is drawn in the program's face, at the size of its standard controls, before
// and after a switch of appearance or language. A menu font that the desktop's theme gives Qt's
// menus (here a serif one) wins over the application's font for a menu without a parent, until a
// new application font clears it: the menu's face and spacing changed at a language switch.
TEST_F(TrayControllerTest, MenuKeepsTheProgramsFaceAcrossAppearanceAndLanguageSwitches)
{
    ApplicationStyle::install();
    UserDefaults::standard().setString(SettingsKeys::appLanguage, QStringLiteral("zh-Hans"));
    UserDefaults::standard().setString(SettingsKeys::appTheme, QStringLiteral("light"));
    // Dropped again for the other tests, whatever happens here: a new application font clears
    // the fonts of classes.
    struct ThemeMenuFont {
        ThemeMenuFont() { QApplication::setFont(QFont(QStringLiteral("DejaVu Serif"), 16), "QMenu"); }
        ~ThemeMenuFont() { QApplication::setFont(QApplication::font()); }
    } themeMenuFont;
    auto tray = makeController();
    QMenu* menu = tray->contextMenu();
    struct Look {
        QStringList families;
        int pixelSize;
        QSize size;
        bool operator==(const Look&) const = default;
    };
    const auto shown = [menu] {
        menu->popup(QPoint(40, 40));
        QCoreApplication::processEvents();
        const Look look{menu->font().families(), QFontInfo(menu->font()).pixelSize(), menu->sizeHint()};
        menu->hide();
        QCoreApplication::processEvents();
        return look;
    };
    const Look chinese = shown();
    EXPECT_EQ(chinese.families, UiFonts::sans(13).families());
    EXPECT_EQ(chinese.pixelSize, 13);
    const struct {
        const char* what;
        QString key;
        const char* value;
        bool english;
    } steps[] = {
        {"dark", SettingsKeys::appTheme, "dark", false},
        {"light again", SettingsKeys::appTheme, "light", false},
        {"English", SettingsKeys::appLanguage, "en", true},
        {"English, dark", SettingsKeys::appTheme, "dark", true},
        {"Chinese again", SettingsKeys::appLanguage, "zh-Hans", false},
        {"Chinese, light", SettingsKeys::appTheme, "light", false},
    };
    Look english;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        UserDefaults::standard().setString(step.key, QString::fromLatin1(step.value));
        const Look look = shown();
        EXPECT_EQ(look.families, UiFonts::sans(13).families());
        EXPECT_EQ(look.pixelSize, 13);
        if (!step.english) {
            EXPECT_EQ(look, chinese);
        } else if (english.families.isEmpty()) {
            english = look;
        } else {
            EXPECT_EQ(look, english);
        }
    }
}

} // namespace
