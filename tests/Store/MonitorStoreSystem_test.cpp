#include "StoreHarness.h"

#include "Core/L10n.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Layouts without an enabled Wi-Fi or audio card: with a menu-bar style that shows no battery,
// the battery is then only read on slow ticks.
void disableWifiAndAudioCards(UserDefaults& defaults)
{
    for (const auto& [key, placement] : {std::pair{SettingsKeys::dashboardLayout, ComponentPlacement::dashboard},
                                         std::pair{SettingsKeys::menuBarLayout, ComponentPlacement::menuBar}}) {
        DashboardLayout layout = DashboardLayoutStorage::defaultLayout(placement);
        for (DashboardCardConfig& card : layout) {
            if (card.kind == MonitorComponentKind::wifi || card.kind == MonitorComponentKind::audio)
                card.isEnabled = false;
        }
        defaults.setData(key, DashboardLayoutStorage::encode(layout));
    }
}

void writeBat0(FixtureTree& tree, int energyNow)
{
    FixtureMachines::writeSupply(tree, QStringLiteral("BAT0"),
                                 "POWER_SUPPLY_NAME=BAT0\nPOWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Discharging\n"
                                 "POWER_SUPPLY_PRESENT=1\nPOWER_SUPPLY_ENERGY_FULL=50000000\nPOWER_SUPPLY_ENERGY_NOW="
                                     + QByteArray::number(energyNow) + "\nPOWER_SUPPLY_POWER_NOW=10000000\n");
}

} // namespace

TEST(MonitorStoreSystem, StartsStoppedWithZeroHistoriesAndTheInitialSnapshot)
{
    StoreHarness h;
    MonitorStore& store = h.make();
    EXPECT_FALSE(store.isStarted());
    EXPECT_EQ(store.tickCount(), 0);
    EXPECT_EQ(store.cpuHistory(), QList<double>(24, 0.0));
    EXPECT_EQ(store.memoryHistory(), QList<double>(24, 0.0));
    EXPECT_EQ(store.networkHistory(), QList<double>(24, 0.0));
    EXPECT_EQ(store.system().diskTotal, QStringLiteral("—"));
    EXPECT_EQ(store.agents().scanStatus, AgentScanStatus::reading());
    // Creating the store registers the defaults, so the interval reads as 2 s when unset.
    EXPECT_TRUE(UserDefaults::standard().boolValue(SettingsKeys::tokenMonitoringEnabled));
}

TEST(MonitorStoreSystem, FirstSampleOnTheLaptopTakesTheSlowMetricsAtOnce)
{
    StoreHarness h;
    MonitorStore& store = h.make();
    int systemSignals = 0;
    QObject::connect(&store, &MonitorStore::systemChanged, [&] { ++systemSignals; });
    store.start();

    const SystemSnapshot& s = store.system();
    EXPECT_EQ(systemSignals, 1);
    EXPECT_EQ(s.updatedAt, h.clock.now());
    // 500 GB volume with 200 GB free.
    EXPECT_DOUBLE_EQ(s.diskUsage, 0.6);
    EXPECT_EQ(s.diskTotal, QStringLiteral("500.0 GB"));
    // BAT0 30 of 50 Wh plus BAT1 20 of 40 Wh; the mouse's 5 % is ignored.
    ASSERT_TRUE(s.batteryLevel.has_value());
    EXPECT_NEAR(*s.batteryLevel, 50.0 / 90.0, 1e-3);
    EXPECT_TRUE(s.batteryACPowered);
    // BAT1 charges: its 20 Wh missing at 20 W.
    EXPECT_TRUE(s.batteryIsCharging);
    EXPECT_EQ(s.batteryState, L10n::string(QStringLiteral("充电中")));
    EXPECT_EQ(s.batteryTime, QStringLiteral("01:00"));
    EXPECT_FALSE(s.fanRPM.has_value());
    // Zone 1 has passed its active trip point.
    EXPECT_EQ(s.thermalState, L10n::string(QStringLiteral("温热")));
    EXPECT_EQ(s.networkIP, QStringLiteral("192.168.1.20"));
    // 16 GiB with 6 GiB available.
    EXPECT_NEAR(s.memoryUsage, 10.0 / 16.0, 1e-3);
    EXPECT_NEAR(store.memoryHistory().last(), 10.0 / 16.0, 1e-3);
    EXPECT_EQ(store.memoryHistory().size(), 24);
    EXPECT_EQ(h.volumes.askedPaths.size(), 1u);
}

TEST(MonitorStoreSystem, DesktopSlowRefreshShowsNoBattery)
{
    StoreHarness h(Machine::desktop);
    MonitorStore& store = h.make();
    store.start();
    const SystemSnapshot& s = store.system();
    EXPECT_FALSE(s.batteryLevel.has_value());
    EXPECT_EQ(s.batteryTime, L10n::string(QStringLiteral("台式 Mac")));
    EXPECT_EQ(s.batteryCycles, QStringLiteral("—"));
    EXPECT_EQ(s.batteryTemperature, QStringLiteral("—"));
    EXPECT_EQ(s.batteryState, QStringLiteral("—"));
    EXPECT_FALSE(s.batteryIsCharging);
    EXPECT_FALSE(s.batteryACPowered);
    EXPECT_FALSE(s.batteryHealth.has_value());
    EXPECT_EQ(s.thermalState, L10n::string(QStringLiteral("正常")));

    // The record leaves the member out rather than writing a level of 0.
    const auto bytes = UserDefaults::suite(SettingsKeys::sharedSuiteName)->data(SettingsKeys::sharedSnapshotKey);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_FALSE(bytes->contains("batteryLevel"));
    EXPECT_FALSE(bytes->contains("LimitUsed"));
    const auto record = h.record();
    ASSERT_TRUE(record.has_value());
    EXPECT_FALSE(record->batteryLevel.has_value());
}

TEST(MonitorStoreSystem, BareMachinePublishesWhatItCanAndUnknownThermalState)
{
    StoreHarness h(Machine::bareVm);
    h.volumes.answer.reset();
    MonitorStore& store = h.make();
    store.start();
    h.ticks(3);
    const SystemSnapshot& s = store.system();
    EXPECT_EQ(s.thermalState, L10n::string(QStringLiteral("未知")));
    EXPECT_EQ(s.memoryUsage, 0.0);
    EXPECT_EQ(s.networkIP, QStringLiteral("—"));
    // The disk sampler's own placeholder: once taken, "—" no longer forces slow metrics.
    EXPECT_EQ(s.diskTotal, QStringLiteral("N/D"));
    EXPECT_EQ(h.volumes.askedPaths.size(), 1u);
    EXPECT_TRUE(h.record().has_value());
}

TEST(MonitorStoreSystem, StoredIntervalsBecomeTimerIntervals)
{
    struct Case {
        const char* name;
        QVariant stored;
        double seconds;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"half a second is raised to one", 0.5, 1.0},
        {"five seconds", 5.0, 5.0},
        {"an integer", qint64(2), 2.0},
        {"zero", 0.0, 1.0},
        {"negative", -3.0, 1.0},
        {"not a number", nan, 2.0},
        {"infinite", inf, 2.0},
        {"absurdly long", 1e300, 2.0},
        {"a text", QStringLiteral("5"), 2.0},
        {"a Boolean", true, 2.0},
        {"nothing", QVariant(), 2.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(MonitorStore::refreshIntervalSeconds(c.stored), c.seconds) << c.name;
}

TEST(MonitorStoreSystem, TimerUsesTheIntervalReadAtStart)
{
    StoreHarness h;
    UserDefaults::standard().setDouble(SettingsKeys::refreshInterval, 0.5);
    MonitorStore& store = h.make();
    store.start();
    EXPECT_EQ(store.timerInterval(), std::chrono::milliseconds(1000));

    UserDefaults::standard().setDouble(SettingsKeys::refreshInterval, 5);
    store.start(); // running: nothing changes, and no second timer
    EXPECT_EQ(store.timerInterval(), std::chrono::milliseconds(1000));
    EXPECT_EQ(store.findChildren<QTimer*>().size(), 1);

    store.stop();
    EXPECT_FALSE(store.timerInterval().has_value());
    EXPECT_TRUE(store.findChildren<QTimer*>().isEmpty());
    const QDateTime before = store.system().updatedAt;
    h.clock.advance(1s);
    store.start();
    EXPECT_GT(store.system().updatedAt, before);
    EXPECT_EQ(store.timerInterval(), std::chrono::milliseconds(5000));
}

TEST(MonitorStoreSystem, HandEditedAbsurdIntervalFallsBackToTheDefault)
{
    StoreHarness h;
    // Written as a user would by hand: a number JSON can hold but no timer can.
    UserDefaults::standard().setDouble(SettingsKeys::refreshInterval, 1e300);
    MonitorStore& store = h.make();
    store.start();
    EXPECT_EQ(store.timerInterval(), std::chrono::milliseconds(2000));
    store.stop();
}

TEST(MonitorStoreSystem, EveryFifteenthTickTakesTheSlowMetricsAcrossStopAndStart)
{
    StoreHarness h;
    MonitorStore& store = h.make();
    store.start();
    ASSERT_EQ(h.volumes.askedPaths.size(), 1u);
    h.ticks(14);
    EXPECT_EQ(h.volumes.askedPaths.size(), 1u);
    h.ticks(1);
    EXPECT_EQ(store.tickCount(), 15);
    EXPECT_EQ(h.volumes.askedPaths.size(), 2u);

    h.ticks(5);
    store.stop();
    store.start(); // samples at once with the slow metrics; the count goes on
    EXPECT_EQ(h.volumes.askedPaths.size(), 3u);
    EXPECT_EQ(store.tickCount(), 20);
    h.ticks(9);
    EXPECT_EQ(h.volumes.askedPaths.size(), 3u);
    h.ticks(1);
    EXPECT_EQ(store.tickCount(), 30);
    EXPECT_EQ(h.volumes.askedPaths.size(), 4u);
}

TEST(MonitorStoreSystem, ThermalStateIsReadOnEveryTick)
{
    StoreHarness h;
    MonitorStore& store = h.make();
    store.start();
    ASSERT_EQ(store.system().thermalState, L10n::string(QStringLiteral("温热")));
    const QString zone0 = QStringLiteral("sys/class/thermal/thermal_zone0/temp");
    const QString zone1 = QStringLiteral("sys/class/thermal/thermal_zone1/temp");
    struct Step {
        const char* what;
        QString zone;
        const char* temperature;
        const char* text;
    };
    const Step steps[] = {
        {"zone 0 passes its critical point", zone0, "106000\n", "过热"},
        {"zone 0 cools below its passive point", zone0, "94000\n", "温热"},
        {"zone 1 cools below its fan point", zone1, "40000\n", "正常"},
        {"zone 1 passes its passive point", zone1, "90500\n", "较热"},
    };
    for (const Step& step : steps) {
        h.tree.write(step.zone, step.temperature);
        h.ticks(1);
        EXPECT_NE(store.tickCount() % MonitorStore::slowTickPeriod, 0);
        EXPECT_EQ(store.system().thermalState, L10n::string(QString::fromUtf8(step.text))) << step.what;
    }
}

TEST(MonitorStoreSystem, BatteryBetweenSlowTicksOnlyWhenSomethingShowsIt)
{
    struct Case {
        const char* what;
        std::optional<QString> style;
        bool shown;
    };
    const Case cases[] = {
        {"no stored style: the system trio", std::nullopt, true},
        {"system trio style", QStringLiteral("systemTrio"), true},
        {"metrics style", QStringLiteral("metrics"), false},
        {"symbol style", QStringLiteral("symbol"), false},
        // The tray draws a style it does not know as the system trio, battery included.
        {"a stored text that names no style", QStringLiteral("SystemTrio"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StoreHarness h;
        disableWifiAndAudioCards(UserDefaults::standard());
        if (c.style)
            UserDefaults::standard().setString(SettingsKeys::menuBarStyle, *c.style);
        writeBat0(h.tree, 30'000'000);
        MonitorStore& store = h.make();
        store.start();
        const double before = store.system().batteryLevel.value_or(-1);
        writeBat0(h.tree, 10'000'000);
        h.ticks(1);
        const double after = store.system().batteryLevel.value_or(-1);
        if (c.shown)
            EXPECT_LT(after, before);
        else
            EXPECT_EQ(after, before);
        h.ticks(14);
        EXPECT_NEAR(store.system().batteryLevel.value_or(-1), 30.0 / 90.0, 1e-3);
    }
}

TEST(MonitorStoreSystem, NetworkHistoryCountsFiveMebibytesPerSecondAsFull)
{
    StoreHarness h;
    MonitorStore& store = h.make();
    quint64 received = 5'000'000'000ULL;
    quint64 sent = 700'000'000ULL;
    store.start();
    struct Step {
        quint64 download;
        quint64 upload;
        double load;
    };
    for (const Step step : {Step{1'572'864, 1'048'576, 0.5}, Step{10'485'760, 0, 1.0}, Step{0, 0, 0.0}}) {
        received += step.download * 2;
        sent += step.upload * 2;
        FixtureMachines::writeCounters(h.tree, QStringLiteral("wlan0"), received, sent);
        h.ticks(1, 2s);
        EXPECT_DOUBLE_EQ(store.networkHistory().last(), step.load);
        EXPECT_EQ(store.networkHistory().size(), 24);
    }
    EXPECT_DOUBLE_EQ(store.system().downloadBytesPerSecond, 0.0);
}

TEST(MonitorStoreSystem, FractionsAndHistoriesAreClamped)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<double, double> cases[] = {{1.2, 1.0}, {nan, 0.0}, {inf, 0.0}, {-inf, 0.0},
                                               {-0.1, 0.0}, {0.0, 0.0}, {0.25, 0.25}, {1.0, 1.0}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(MonitorStore::clampFraction(in), out) << in;

    QList<double> history(24, 0.0);
    for (int i = 1; i <= 30; ++i)
        MonitorStore::append(i / 100.0, history);
    ASSERT_EQ(history.size(), 24);
    EXPECT_DOUBLE_EQ(history.first(), 0.07);
    EXPECT_DOUBLE_EQ(history.last(), 0.30);
    MonitorStore::append(nan, history);
    EXPECT_EQ(history.last(), 0.0);
}

TEST(MonitorStoreSystem, BatteryStateTexts)
{
    struct Case {
        std::optional<bool> charging;
        std::optional<bool> ac;
        const char* text;
    };
    for (const Case& c : {Case{true, true, "充电中"}, Case{true, false, "充电中"}, Case{false, true, "已接通电源"},
                          Case{false, false, "使用电池"}, Case{std::nullopt, std::nullopt, "使用电池"}}) {
        Battery b;
        b.isCharging = c.charging;
        b.acPowered = c.ac;
        EXPECT_EQ(MonitorStore::batteryStateDescription(b), L10n::string(QString::fromUtf8(c.text))) << c.text;
    }
}

TEST(MonitorStoreSystem, WidgetsReloadOnlyAfterMoreThanSixtySeconds)
{
    StoreHarness h;
    UserDefaults::standard().setBool(SettingsKeys::tokenMonitoringEnabled, false);
    MonitorStore& store = h.make();
    store.start();
    EXPECT_EQ(h.reloads, 1); // the first refresh after launch

    h.clock.advance(60s);
    store.timerFired();
    EXPECT_EQ(h.reloads, 1);
    // Written all the same, with the time of writing.
    ASSERT_TRUE(h.record().has_value());
    EXPECT_EQ(h.record()->updatedAt, h.clock.now());

    h.clock.advance(100ms);
    store.timerFired();
    EXPECT_EQ(h.reloads, 2);
    EXPECT_EQ(h.record()->updatedAt, h.clock.now());
}

TEST(MonitorStoreSystem, ReloadsAreTimedOnTheMonotonicClock)
{
    StoreHarness h;
    UserDefaults::standard().setBool(SettingsKeys::tokenMonitoringEnabled, false);
    MonitorStore& store = h.make();
    store.start();
    ASSERT_EQ(h.reloads, 1);
    // The wall clock jumps a day ahead (a time sync); only 2 s really passed.
    h.clock.setNow(h.clock.now().addDays(1));
    h.ticks(1, 2s);
    EXPECT_EQ(h.reloads, 1);
}

namespace {

// What one tick publishes on a fixture machine, against figures worked out by hand.
struct TickCase {
    const char* what;
    Machine machine;
    VolumeStatistics::Capacity volume;
    const char* cpuAfter; // the aggregate line of /proc/stat at the tick
    const char* interface;
    quint64 received, sent; // counters before the tick
    quint64 receivedMore, sentMore; // their moves over the 2 s to the tick
    double cpuUsage;
    const char* cpuUser;
    const char* cpuSystem;
    const char* downloadSpeed;
    const char* uploadSpeed;
    double downloadBytesPerSecond;
    double uploadBytesPerSecond;
    const char* memoryApp;
    const char* diskUsed;
    const char* diskFree;
    const char* diskTotal;
    double diskUsage;
};

} // namespace

TEST(MonitorStoreSystem, EachTickPublishesTheSamplersFigures)
{
    const TickCase cases[] = {
        // user +250 and nice +50 (user 30 %), system +80 with irq, softirq and steal +20
        // (10 %), idle +550 with iowait +50.
        {"laptop", Machine::laptop, {500'000'000'000, 200'000'000'000}, "cpu  1250 100 480 8550 150 20 25 10 0 0",
         "wlan0", 5'000'000'000ULL, 700'000'000ULL, 2 * 1'048'576, 1'048'576, 0.4, "30.00%", "10.00%", "1 MB/s",
         "512 KB/s", 1'048'576, 524'288, "8.63 GB", "300.0 GB", "200.0 GB", "500.0 GB", 0.6},
        // user +50 (5 %), system +150 (15 %), idle +800; a nearly full disk shows 99.9 %.
        {"desktop", Machine::desktop, {1'000'000'000'000, 1'000'000'000}, "cpu  5050 0 2150 90800 300 0 100 0 0 0",
         "enp3s0", 1'000'000, 2'000'000, 4'096, 0, 0.2, "5.00%", "15.00%", "2 KB/s", "0 KB/s", 2'048, 0,
         "7.75 GB", "999.0 GB", "1.0 GB", "1.0 TB", 0.999},
    };
    for (const TickCase& c : cases) {
        SCOPED_TRACE(c.what);
        StoreHarness h(c.machine);
        h.volumes.answer = c.volume;
        MonitorStore& store = h.make();
        store.start();

        FixtureMachines::writeProcStat(h.tree, c.cpuAfter);
        FixtureMachines::writeCounters(h.tree, QString::fromLatin1(c.interface), c.received + c.receivedMore,
                                       c.sent + c.sentMore);
        h.ticks(1, 2s);

        const SystemSnapshot& s = store.system();
        EXPECT_DOUBLE_EQ(s.cpuUsage, c.cpuUsage);
        EXPECT_EQ(s.cpuUser, QString::fromUtf8(c.cpuUser));
        EXPECT_EQ(s.cpuSystem, QString::fromUtf8(c.cpuSystem));
        EXPECT_DOUBLE_EQ(store.cpuHistory().last(), c.cpuUsage);
        EXPECT_DOUBLE_EQ(store.cpuHistory().at(store.cpuHistory().size() - 2), 0.0); // the first sample's
        EXPECT_EQ(s.downloadSpeed, QString::fromUtf8(c.downloadSpeed));
        EXPECT_EQ(s.uploadSpeed, QString::fromUtf8(c.uploadSpeed));
        EXPECT_DOUBLE_EQ(s.downloadBytesPerSecond, c.downloadBytesPerSecond);
        EXPECT_DOUBLE_EQ(s.uploadBytesPerSecond, c.uploadBytesPerSecond);
        EXPECT_EQ(s.memoryApp, QString::fromUtf8(c.memoryApp));
        EXPECT_EQ(s.diskUsed, QString::fromUtf8(c.diskUsed));
        EXPECT_EQ(s.diskFree, QString::fromUtf8(c.diskFree));
        EXPECT_EQ(s.diskTotal, QString::fromUtf8(c.diskTotal));
        EXPECT_DOUBLE_EQ(s.diskUsage, c.diskUsage);
    }
}

TEST(MonitorStoreSystem, BatteryChargedPastItsFullCapacityShowsFull)
{
    StoreHarness h;
    // Worn batteries often report more energy than their last full charge.
    h.tree.remove(QStringLiteral("sys/class/power_supply/BAT1"));
    writeBat0(h.tree, 60'000'000); // 120 % of its 50 Wh
    MonitorStore& store = h.make();
    store.start();
    EXPECT_EQ(store.system().batteryLevel, 1.0);
    writeBat0(h.tree, 25'000'000);
    h.ticks(1);
    EXPECT_EQ(store.system().batteryLevel, 0.5);
}

TEST(MonitorStoreSystem, LinkLostMidDownloadShowsNoTraffic)
{
    StoreHarness h;
    MonitorStore& store = h.make();
    store.start();
    FixtureMachines::writeCounters(h.tree, QStringLiteral("wlan0"), 5'000'000'000ULL + 8 * 1'048'576, 700'000'000ULL);
    h.ticks(1, 2s);
    ASSERT_DOUBLE_EQ(store.networkHistory().last(), 4.0 / 5.0);

    // Wi-Fi switched off: the default route and the address go.
    h.tree.write(QStringLiteral("proc/net/route"), FixtureMachines::routeTable({}));
    h.interfaces.entries = std::vector<InterfaceAddresses::Entry>{{"lo", true, true, std::string("127.0.0.1")}};
    h.ticks(1, 2s);
    const SystemSnapshot& s = store.system();
    EXPECT_EQ(s.downloadSpeed, QStringLiteral("0 KB/s"));
    EXPECT_DOUBLE_EQ(s.downloadBytesPerSecond, 0.0);
    EXPECT_EQ(s.networkIP, QStringLiteral("—"));
    EXPECT_DOUBLE_EQ(store.networkHistory().last(), 0.0);
    ASSERT_TRUE(h.record().has_value());
}
