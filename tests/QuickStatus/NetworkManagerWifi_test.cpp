#include "Platform/NetworkPathMonitor.h"
#include "Platform/WifiClient.h"
#include "QuickStatus/QuickStatusMonitor.h"

#include "FakeNetworkManager.h"
#include "support/PrivateBus.h"
#include "support/FixtureTree.h"
#include "support/TempHome.h"

#include <QElapsedTimer>
#include <QNetworkInformation>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const char* kWireless =
    "Inter-| sta-|   Quality        |   Discarded packets               | Missed | WE\n"
    " face | tus | link level noise |  nwid  crypt   frag  retry   misc | beacon | 22\n"
    "wlp2s0: 0000   70.  -40.  -256        0      0      0      0      0        0\n"
    " wlan0: 0000   56.  -54.  -256        0      0      0      0      3        0\n";

// The test command provides D-Bus (its stand-in system bus shows it); each test runs its own
// daemon so that tests in parallel each have NetworkManager's name to themselves.
bool busAvailable()
{
    return !qEnvironmentVariableIsEmpty("MORROWDIAL_TEST_SYSTEM_BUS_ADDRESS");
}

// Qt's network information and the system-bus connection are bound once per process: a test
// that points them at its own bus needs a process where nothing loaded them yet (CTest runs every
// test in a process of its own).
bool networkInformationUnbound()
{
    return QNetworkInformation::instance() == nullptr;
}

QDBusConnection clientBus(const PrivateBus& bus, const char* name)
{
    return QDBusConnection::connectToBus(bus.address(), QString::fromLatin1(name));
}

TEST(WirelessSignalLevel, ParsesTheLevelColumnOfTheInterface)
{
    struct Case {
        const char* contents;
        const char* interface;
        std::optional<int> level;
    };
    const Case cases[] = {
        {kWireless, "wlan0", -54},
        {kWireless, "wlp2s0", -40},
        {kWireless, "wlan1", std::nullopt},
        {kWireless, "wlan", std::nullopt},
        {" wlan0: 0000 56 -61 -256\n", "wlan0", -61},
        {" wlan0: 0000   56.\n", "wlan0", std::nullopt},
        {" wlan0: 0000   56.  abc.  -256\n", "wlan0", std::nullopt},
        {"", "wlan0", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseWirelessSignalLevel(c.contents, QString::fromLatin1(c.interface)), c.level) << c.interface;
}

TEST(NetworkManagerWifi, ReadsPowerRateAndSignal)
{
    if (!busAvailable())
        GTEST_SKIP() << "no stand-in system bus";
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    FakeNetworkManager nm(bus.address());
    ASSERT_TRUE(nm.isRegistered());
    FixtureTree proc;
    proc.write("net/wireless", kWireless);
    auto client = makeNetworkManagerWifiClient(clientBus(bus, "wifi-read"), proc.root());

    auto reading = client->defaultInterface();
    ASSERT_TRUE(reading);
    EXPECT_TRUE(reading->powerOn);
    EXPECT_EQ(reading->rssi, -54);
    EXPECT_DOUBLE_EQ(reading->transmitRate, 866.7);

    struct Case {
        const char* what;
        void (*change)(FakeNetworkManagerState&);
        bool powerOn;
    };
    const Case cases[] = {
        {"radio off", [](FakeNetworkManagerState& s) { s.wirelessEnabled = false; }, false},
        {"hardware switch off", [](FakeNetworkManagerState& s) { s.wirelessEnabled = true; s.wirelessHardwareEnabled = false; }, false},
        {"both on", [](FakeNetworkManagerState& s) { s.wirelessHardwareEnabled = true; }, true},
    };
    for (const auto& c : cases) {
        nm.change(c.change);
        reading = client->defaultInterface();
        ASSERT_TRUE(reading) << c.what;
        EXPECT_EQ(reading->powerOn, c.powerOn) << c.what;
    }

    // No line for the interface: no signal, the rest still read.
    nm.change([](FakeNetworkManagerState& s) { s.interfaceName = QStringLiteral("wlan7"); s.bitrate = 0; });
    reading = client->defaultInterface();
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->rssi, 0);
    EXPECT_EQ(reading->transmitRate, 0.0);
}

TEST(NetworkManagerWifi, FiguresComeFromTheDeviceCarryingThePrimaryConnection)
{
    if (!busAvailable())
        GTEST_SKIP() << "no stand-in system bus";
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    FixtureTree proc;
    proc.write("net/wireless", QByteArray(kWireless) + "wlx00c0ca: 0000   40.  -67.  -256   0  0  0  0  0  0\n");

    struct Case {
        const char* what;
        uint firstType;
        int primaryDevice;
        int rssi;
        double rate;
        // Each device's type is asked at most once in a read, even when the wired primary
        // connection's device is met again in the full list.
        int deviceTypeReads;
    };
    const Case cases[] = {
        // A USB adapter in use beside the idle built-in card listed first.
        {"adapter carries the primary connection", 2, 2, -67, 72.2, 1},
        {"built-in card carries it", 2, 1, -54, 0.0, 1},
        // Nothing to go by: the first Wi-Fi device listed.
        {"no primary connection", 2, 0, -54, 0.0, 1},
        // The primary connection is wired: the Wi-Fi figures are the adapter's, the one Wi-Fi device.
        {"wired primary connection", 1, 1, -67, 72.2, 2},
    };
    for (const auto& c : cases) {
        FakeNetworkManager nm(bus.address(), {.deviceType = c.firstType, .bitrate = 0, .secondDevice = true,
                                              .primaryDevice = c.primaryDevice});
        ASSERT_TRUE(nm.isRegistered()) << c.what;
        const auto reading = makeNetworkManagerWifiClient(clientBus(bus, c.what), proc.root())->defaultInterface();
        ASSERT_TRUE(reading) << c.what;
        EXPECT_EQ(reading->rssi, c.rssi) << c.what;
        EXPECT_DOUBLE_EQ(reading->transmitRate, c.rate) << c.what;
        EXPECT_EQ(nm.deviceTypeReads(), c.deviceTypeReads) << c.what;
    }
}

TEST(NetworkManagerWifi, NoWifiDeviceOrNoServiceMeansNoInterface)
{
    if (!busAvailable())
        GTEST_SKIP() << "no stand-in system bus";
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    FixtureTree proc;
    proc.write("net/wireless", kWireless);
    {
        FakeNetworkManager nm(bus.address(), {.deviceType = 1}); // Ethernet only
        ASSERT_TRUE(nm.isRegistered());
        EXPECT_EQ(makeNetworkManagerWifiClient(clientBus(bus, "wifi-ethernet"), proc.root())->defaultInterface(), std::nullopt);
    }
    // NetworkManager is gone from the bus: the answer is "none" at once, never a guess.
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(makeNetworkManagerWifiClient(clientBus(bus, "wifi-none"), proc.root())->defaultInterface(), std::nullopt);
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_EQ(makeNetworkManagerWifiClient(QDBusConnection(QStringLiteral("not-connected")), proc.root())
                  ->defaultInterface(),
              std::nullopt);
}

// Qt's NetworkManager backend over the stand-in system bus: the current state arrives on start,
// although nothing changes.
TEST(SystemNetworkPath, ReportsTheCurrentPathOnStart)
{
    if (!busAvailable())
        GTEST_SKIP() << "no stand-in system bus";
    if (!networkInformationUnbound())
        GTEST_SKIP() << "network information already bound to another bus in this process";
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    ScopedEnv systemBus("DBUS_SYSTEM_BUS_ADDRESS", bus.address().toUtf8());
    FakeNetworkManager nm(bus.address());
    ASSERT_TRUE(nm.isRegistered());

    auto monitor = makeSystemNetworkPathMonitor();
    QSignalSpy spy(monitor.get(), &NetworkPathMonitor::pathUpdated);
    monitor->start();
    ASSERT_TRUE(spy.count() > 0 || spy.wait(5000));
    const auto path = spy.last().at(0).value<NetworkPath>();
    EXPECT_TRUE(path.satisfied);
    EXPECT_TRUE(path.usesWifi);
    EXPECT_EQ(QuickStatusMonitor::classify(path), QuickStatusSnapshot::Connection::wifi);

    // NetworkManager loses the connection: the change arrives without asking.
    spy.clear();
    nm.change([](FakeNetworkManagerState& s) { s.state = 20; s.connectivity = 1; }); // disconnected, none
    ASSERT_TRUE(nm.announce(QStringLiteral("State"), 20u));
    ASSERT_TRUE(nm.announce(QStringLiteral("Connectivity"), 1u));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !spy.isEmpty() && !spy.last().at(0).value<NetworkPath>().satisfied; }, 5000));
    EXPECT_EQ(QuickStatusMonitor::classify(spy.last().at(0).value<NetworkPath>()),
              QuickStatusSnapshot::Connection::offline);

    // Stopped, it reports nothing; started again, it reports the current path at once.
    monitor->cancel();
    spy.clear();
    nm.change([](FakeNetworkManagerState& s) { s.state = 70; s.connectivity = 4; });
    ASSERT_TRUE(nm.announce(QStringLiteral("State"), 70u));
    QTest::qWait(200);
    EXPECT_TRUE(spy.isEmpty());
    monitor->start();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_TRUE(spy.last().at(0).value<NetworkPath>().satisfied);
}

// The monitor over the system sources: PulseAudio, NetworkManager, Qt's network information.
TEST(SystemNetworkPath, MonitorCombinesEverySource)
{
    if (!busAvailable() || qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        GTEST_SKIP() << "no stand-in system bus or PulseAudio server";
    if (!networkInformationUnbound())
        GTEST_SKIP() << "network information already bound to another bus in this process";
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    ScopedEnv systemBus("DBUS_SYSTEM_BUS_ADDRESS", bus.address().toUtf8());
    FakeNetworkManager nm(bus.address(), {.bitrate = 144000});
    ASSERT_TRUE(nm.isRegistered());

    QuickStatusMonitor monitor(QuickStatusSources::system());
    monitor.configure(std::nullopt, false);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto& s = monitor.snapshot();
            return s.connection != QuickStatusSnapshot::Connection::checking && s.output && s.wifiRate;
        },
        5000));
    const auto& snapshot = monitor.snapshot();
    EXPECT_EQ(snapshot.connection, QuickStatusSnapshot::Connection::wifi);
    EXPECT_EQ(snapshot.wifiPowered, true);
    EXPECT_EQ(snapshot.wifiRate, 144.0);
    EXPECT_GE(snapshot.outputs.size(), 2);
}

} // namespace
