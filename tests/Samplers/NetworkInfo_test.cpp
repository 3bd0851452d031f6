#include "FixtureMachines.h"
#include "Samplers/NetworkInfo.h"

#include "Core/L10n.h"
#include "Samplers/SamplerText.h"

#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>

using namespace std::chrono_literals;

namespace {

using FixtureMachines::FakeInterfaces;

struct RouteCase {
    const char* name;
    std::vector<QByteArray> rows;
    std::optional<std::string> expected;
};

class DefaultRouteTable : public ::testing::TestWithParam<RouteCase> {};

TEST_P(DefaultRouteTable, FindsThePrimaryInterface)
{
    const QByteArray text = FixtureMachines::routeTable(GetParam().rows);
    EXPECT_EQ(NetworkInfo::parseDefaultRouteInterface(text.toStdString()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, DefaultRouteTable,
    ::testing::Values(RouteCase{"single", {FixtureMachines::localRoute("eth0"), FixtureMachines::defaultRoute("eth0")}, "eth0"},
        RouteCase{"lowestMetricWins",
            {FixtureMachines::defaultRoute("wlan0", 600), FixtureMachines::defaultRoute("enp3s0", 100),
                FixtureMachines::defaultRoute("wwan0", 700)},
            "enp3s0"},
        RouteCase{"firstOfEqualMetrics", {FixtureMachines::defaultRoute("wlan0", 100), FixtureMachines::defaultRoute("eth0", 100)}, "wlan0"},
        // Flags without RTF_UP: the route is not in use.
        RouteCase{"routeDown", {FixtureMachines::defaultRoute("eth0", 100, "0002"), FixtureMachines::defaultRoute("wlan0", 600)}, "wlan0"},
        RouteCase{"noDefault", {FixtureMachines::localRoute("eth0")}, std::nullopt},
        RouteCase{"headerOnly", {}, std::nullopt},
        RouteCase{"brokenRow", {"eth0\tzzzz", FixtureMachines::defaultRoute("wlan0")}, "wlan0"},
        RouteCase{"pathInName", {FixtureMachines::defaultRoute("../../x", 1), FixtureMachines::defaultRoute("eth0")}, "eth0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NetworkInfo, FallbackIsTheFirstUpNonLoopbackInterfaceWithIpv4)
{
    std::vector<InterfaceAddresses::Entry> entries{
        {"lo", true, true, std::string("127.0.0.1")},
        {"eth0", false, false, std::string("10.0.0.5")}, // down
        {"docker0", true, false, std::nullopt}, // no IPv4
        {"wlan0", true, false, std::string("192.168.1.20")},
        {"tun0", true, false, std::string("10.8.0.2")},
    };
    EXPECT_EQ(NetworkInfo::fallbackInterface(entries), "wlan0");
    entries.erase(entries.begin() + 3);
    EXPECT_EQ(NetworkInfo::fallbackInterface(entries), "tun0");
    EXPECT_EQ(NetworkInfo::fallbackInterface({{"lo", true, true, std::string("127.0.0.1")}}), std::nullopt);
}

TEST(NetworkInfo, RateTexts)
{
    const QLocale c = QLocale::c();
    EXPECT_EQ(NetworkInfo::rateText(0, c), QStringLiteral("0 KB/s"));
    EXPECT_EQ(NetworkInfo::rateText(-50, c), QStringLiteral("0 KB/s"));
    EXPECT_EQ(NetworkInfo::rateText(12 * 1024 + 0.9, c), QStringLiteral("12 KB/s"));
    EXPECT_EQ(NetworkInfo::rateText(1'572'864, c), QStringLiteral("1.5 MB/s"));
    EXPECT_EQ(NetworkInfo::rateText(3.0 * 1024 * 1024 * 1024, c), QStringLiteral("3 GB/s"));
    EXPECT_EQ(NetworkInfo::rateText(std::nan(""), c), QStringLiteral("0 KB/s"));
}

class NetworkSampling : public ::testing::Test {
protected:
    void SetUp() override
    {
        FixtureMachines::writeLaptop(tree);
        interfaces.entries = FixtureMachines::laptopInterfaces();
    }

    NetworkInfo makeSampler() { return NetworkInfo(FixtureMachines::rootOf(tree), clock, interfaces, QLocale::c()); }
    void setCounters(const char* interface, quint64 received, quint64 sent)
    {
        FixtureMachines::writeCounters(tree, QString::fromLatin1(interface), received, sent);
    }

    FixtureTree tree;
    ManualClock clock;
    FakeInterfaces interfaces;
    const QString sampling = L10n::string(QStringLiteral("正在采样"));
};

TEST_F(NetworkSampling, FirstSampleIsStillSamplingThenRatesFollow)
{
    NetworkInfo network = makeSampler();
    NetworkSample sample = network.sample();
    EXPECT_EQ(sample.uploadDescription, sampling);
    EXPECT_EQ(sample.downloadDescription, sampling);
    EXPECT_DOUBLE_EQ(sample.upload, 0);
    EXPECT_EQ(sample.ipAddress, QStringLiteral("192.168.1.20"));

    // Counters above 2^32 move by 2 MiB down and 1 MiB up in 2 s.
    clock.advance(2s);
    setCounters("wlan0", 5'000'000'000ULL + 2 * 1'048'576, 700'000'000ULL + 1'048'576);
    sample = network.sample();
    EXPECT_DOUBLE_EQ(sample.download, 1'048'576);
    EXPECT_DOUBLE_EQ(sample.upload, 524'288);
    EXPECT_EQ(sample.downloadDescription, QStringLiteral("1 MB/s"));
    EXPECT_EQ(sample.uploadDescription, QStringLiteral("512 KB/s"));
}

TEST_F(NetworkSampling, ShortIntervalKeepsTheRatesButMovesTheBase)
{
    NetworkInfo network = makeSampler();
    network.sample();
    clock.advance(1s);
    setCounters("wlan0", 5'000'000'000ULL + 10'000, 700'000'000ULL);
    ASSERT_DOUBLE_EQ(network.sample().download, 10'000);

    clock.advance(100ms);
    setCounters("wlan0", 5'000'000'000ULL + 60'000, 700'000'000ULL);
    EXPECT_DOUBLE_EQ(network.sample().download, 10'000);

    // Measured from the sample 0.1 s ago, not from the one before it.
    clock.advance(1s);
    setCounters("wlan0", 5'000'000'000ULL + 61'000, 700'000'000ULL);
    EXPECT_DOUBLE_EQ(network.sample().download, 1'000);
}

TEST_F(NetworkSampling, RatesUseTheMonotonicClockNotTheWallClock)
{
    NetworkInfo network = makeSampler();
    network.sample();
    // The wall clock jumps an hour ahead while only 2 s really pass.
    clock.setNow(clock.now().addSecs(3600));
    clock.advanceMonotonic(2s);
    setCounters("wlan0", 5'000'000'000ULL + 4'000, 700'000'000ULL);
    EXPECT_DOUBLE_EQ(network.sample().download, 2'000);
}

TEST_F(NetworkSampling, CounterGoingBackwardsGivesZeroForThatInterval)
{
    NetworkInfo network = makeSampler();
    network.sample();
    clock.advance(2s);
    setCounters("wlan0", 1'000, 700'000'000ULL + 2'048);
    NetworkSample sample = network.sample();
    EXPECT_DOUBLE_EQ(sample.download, 0);
    EXPECT_DOUBLE_EQ(sample.upload, 1'024);

    clock.advance(2s);
    setCounters("wlan0", 5'000, 700'000'000ULL + 2'048);
    EXPECT_DOUBLE_EQ(network.sample().download, 2'000);
}

// The cable goes in and Ethernet takes the default route from Wi-Fi: the switch tick shows no
// traffic rather than Wi-Fi's last rate beside Ethernet's address, and Ethernet's rate starts at its
// own first delta, never from Wi-Fi's counters.
TEST_F(NetworkSampling, ChangedPrimaryInterfaceShowsNoTrafficUntilItsOwnFirstDelta)
{
    NetworkInfo network = makeSampler();
    network.sample();
    clock.advance(2s);
    setCounters("wlan0", 5'000'000'000ULL + 20'000, 700'000'000ULL + 2'000);
    ASSERT_DOUBLE_EQ(network.sample().download, 10'000);

    // Ethernet's counters are far above Wi-Fi's.
    tree.write(QStringLiteral("proc/net/route"),
        FixtureMachines::routeTable({FixtureMachines::defaultRoute("eth0", 100), FixtureMachines::defaultRoute("wlan0", 600)}));
    setCounters("eth0", 90'000'000'000ULL, 80'000'000'000ULL);
    interfaces.entries->push_back({"eth0", true, false, std::string("10.0.0.7")});
    // Wi-Fi is still busy, and so is the switch tick: only 0.1 s after the last sample.
    setCounters("wlan0", 5'000'000'000ULL + 900'000, 700'000'000ULL + 90'000);
    for (const auto step : {100ms, 2000ms}) {
        SCOPED_TRACE(step.count());
        clock.advance(step);
        NetworkSample sample = network.sample();
        EXPECT_DOUBLE_EQ(sample.download, 0);
        EXPECT_DOUBLE_EQ(sample.upload, 0);
        EXPECT_EQ(sample.downloadDescription, QStringLiteral("0 KB/s"));
        EXPECT_EQ(sample.ipAddress, QStringLiteral("10.0.0.7"));

        clock.advance(2s);
        setCounters("eth0", 90'000'000'000ULL + 8'000, 80'000'000'000ULL);
        sample = network.sample();
        EXPECT_DOUBLE_EQ(sample.download, 4'000);
        EXPECT_DOUBLE_EQ(sample.upload, 0);

        // Back to Wi-Fi for the second round.
        tree.write(QStringLiteral("proc/net/route"), FixtureMachines::routeTable({FixtureMachines::defaultRoute("wlan0")}));
        clock.advance(2s);
        setCounters("wlan0", 5'000'000'000ULL + 2'000'000, 700'000'000ULL);
        ASSERT_DOUBLE_EQ(network.sample().download, 0);
        clock.advance(2s);
        setCounters("wlan0", 5'000'000'000ULL + 2'020'000, 700'000'000ULL);
        ASSERT_DOUBLE_EQ(network.sample().download, 10'000);
        tree.write(QStringLiteral("proc/net/route"),
            FixtureMachines::routeTable({FixtureMachines::defaultRoute("eth0", 100), FixtureMachines::defaultRoute("wlan0", 600)}));
        setCounters("eth0", 90'000'000'000ULL, 80'000'000'000ULL);
    }
}

// `ip link set d0 name d9`, and a new device named d0: the kernel files held open since before
// still belong to the renamed device, which goes on counting. The name's index tells the two
// apart, and the new d0 is read from its own files, starting over as a newly chosen interface.
TEST_F(NetworkSampling, ADeviceRenamedAwayIsNotReadForTheOneThatTookItsName)
{
    interfaces.indexes = {{"wlan0", 3}};
    NetworkInfo network(FixtureMachines::rootOf(tree).heldLikeKernelFiles(), clock, interfaces, QLocale::c());
    network.sample();
    clock.advance(2s);
    setCounters("wlan0", 5'000'000'000ULL + 4'000, 700'000'000ULL);
    ASSERT_DOUBLE_EQ(network.sample().download, 2'000);

    ASSERT_EQ(::rename(QFile::encodeName(tree.path(QStringLiteral("sys/class/net/wlan0"))).constData(),
                  QFile::encodeName(tree.path(QStringLiteral("sys/class/net/wlan9"))).constData()),
        0);
    interfaces.indexes = {{"wlan9", 3}, {"wlan0", 8}};
    setCounters("wlan0", 100, 50);
    // The renamed device keeps moving data; its files are written in place, as the held ones see.
    setCounters("wlan9", 5'000'000'000ULL + 4'000'000, 700'000'000ULL + 1'000'000);

    clock.advance(2s);
    NetworkSample sample = network.sample();
    EXPECT_DOUBLE_EQ(sample.download, 0);
    EXPECT_DOUBLE_EQ(sample.upload, 0);

    clock.advance(2s);
    setCounters("wlan0", 100 + 6'000, 50 + 2'000);
    sample = network.sample();
    EXPECT_DOUBLE_EQ(sample.download, 3'000);
    EXPECT_DOUBLE_EQ(sample.upload, 1'000);
}

TEST_F(NetworkSampling, UnreadableCountersCountAsNoTrafficAndAreNoBase)
{
    NetworkInfo network = makeSampler();
    network.sample();
    clock.advance(2s);
    setCounters("wlan0", 5'000'000'000ULL + 4'000, 700'000'000ULL + 2'000);
    ASSERT_DOUBLE_EQ(network.sample().download, 2'000);

    clock.advance(2s);
    tree.remove(QStringLiteral("sys/class/net/wlan0/statistics/rx_bytes"));
    NetworkSample sample = network.sample();
    EXPECT_DOUBLE_EQ(sample.download, 0);
    EXPECT_DOUBLE_EQ(sample.upload, 0);
    EXPECT_EQ(sample.downloadDescription, QStringLiteral("0 KB/s"));

    // Readable again: the counters of the failed sample were no base, so this one is not either
    // measured against anything.
    clock.advance(2s);
    setCounters("wlan0", 5'000'000'000ULL + 100'000, 700'000'000ULL + 2'000);
    EXPECT_DOUBLE_EQ(network.sample().download, 0);
    clock.advance(1s);
    setCounters("wlan0", 5'000'000'000ULL + 100'500, 700'000'000ULL + 2'000);
    EXPECT_DOUBLE_EQ(network.sample().download, 500);
}

// Wi-Fi switched off mid-download, or the adapter pulled out: the rates fall to 0 at once and stay
// there, instead of the last rate staying on the card and in the history.
TEST_F(NetworkSampling, LinkLostAfterTrafficDropsTheRatesToZero)
{
    struct Case {
        const char* what;
        void (*lose)(FixtureTree&, FakeInterfaces&);
    };
    const Case cases[] = {
        {"radio off: no default route, no address",
         [](FixtureTree& tree, FakeInterfaces& interfaces) {
             tree.write(QStringLiteral("proc/net/route"), FixtureMachines::routeTable({}));
             interfaces.entries = std::vector<InterfaceAddresses::Entry>{
                 {"lo", true, true, std::string("127.0.0.1")}, {"wlan0", false, false, std::nullopt}};
         }},
        {"adapter pulled out: its folder and route are gone",
         [](FixtureTree& tree, FakeInterfaces& interfaces) {
             tree.remove(QStringLiteral("proc/net/route"));
             tree.remove(QStringLiteral("sys/class/net/wlan0"));
             interfaces.entries = std::vector<InterfaceAddresses::Entry>{{"lo", true, true, std::string("127.0.0.1")}};
         }},
        {"route still listed, interface gone",
         [](FixtureTree& tree, FakeInterfaces& interfaces) {
             tree.remove(QStringLiteral("sys/class/net/wlan0"));
             interfaces.entries = std::vector<InterfaceAddresses::Entry>{{"lo", true, true, std::string("127.0.0.1")}};
         }},
        {"interface walk fails", [](FixtureTree& tree, FakeInterfaces& interfaces) {
             tree.remove(QStringLiteral("proc/net/route"));
             interfaces.entries.reset();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FixtureTree machine;
        FixtureMachines::writeLaptop(machine);
        FakeInterfaces addresses;
        addresses.entries = FixtureMachines::laptopInterfaces();
        NetworkInfo network(FixtureMachines::rootOf(machine), clock, addresses, QLocale::c());
        network.sample();
        clock.advance(2s);
        FixtureMachines::writeCounters(machine, QStringLiteral("wlan0"), 5'000'000'000ULL + 8'192, 700'000'000ULL + 4'096);
        ASSERT_DOUBLE_EQ(network.sample().download, 4'096);

        c.lose(machine, addresses);
        for (int i = 0; i < 2; ++i) {
            clock.advance(2s);
            const NetworkSample sample = network.sample();
            EXPECT_DOUBLE_EQ(sample.download, 0);
            EXPECT_DOUBLE_EQ(sample.upload, 0);
            EXPECT_EQ(sample.downloadDescription, QStringLiteral("0 KB/s"));
            EXPECT_EQ(sample.uploadDescription, QStringLiteral("0 KB/s"));
            EXPECT_FALSE(sample.ipAddress);
        }
    }
}

TEST_F(NetworkSampling, WithoutDefaultRouteTheFirstUsableInterfaceIsSampled)
{
    tree.remove(QStringLiteral("proc/net/route"));
    NetworkInfo network = makeSampler();
    network.sample();
    clock.advance(2s);
    setCounters("wlan0", 5'000'000'000ULL + 2'000, 700'000'000ULL);
    const NetworkSample sample = network.sample();
    EXPECT_DOUBLE_EQ(sample.download, 1'000);
    EXPECT_EQ(sample.ipAddress, QStringLiteral("192.168.1.20"));
}

TEST_F(NetworkSampling, DesktopUsesItsEthernetRoute)
{
    FixtureTree desktop;
    FixtureMachines::writeDesktop(desktop);
    interfaces.entries = std::vector<InterfaceAddresses::Entry>{
        {"lo", true, true, std::string("127.0.0.1")}, {"enp3s0", true, false, std::string("192.168.0.9")}};
    NetworkInfo network(FixtureMachines::rootOf(desktop), clock, interfaces, QLocale::c());
    network.sample();
    clock.advance(2s);
    FixtureMachines::writeCounters(desktop, QStringLiteral("enp3s0"), 1'000'000 + 4'096, 2'000'000);
    const NetworkSample sample = network.sample();
    EXPECT_EQ(sample.downloadDescription, QStringLiteral("2 KB/s"));
    EXPECT_EQ(sample.uploadDescription, QStringLiteral("0 KB/s"));
    EXPECT_EQ(sample.ipAddress, QStringLiteral("192.168.0.9"));
}

// A laptop started offline: after the first interval it shows no traffic, not "sampling" forever.
TEST_F(NetworkSampling, BareVmWithNothingToReadShowsNoTraffic)
{
    FixtureTree vm;
    FixtureMachines::writeBareVm(vm);
    interfaces.entries.reset(); // the interface walk fails
    NetworkInfo network(FixtureMachines::rootOf(vm), clock, interfaces, QLocale::c());
    NetworkSample sample = network.sample();
    EXPECT_EQ(sample.uploadDescription, sampling);
    for (int i = 0; i < 2; ++i) {
        clock.advance(2s);
        sample = network.sample();
        EXPECT_EQ(sample.uploadDescription, QStringLiteral("0 KB/s"));
        EXPECT_EQ(sample.downloadDescription, QStringLiteral("0 KB/s"));
        EXPECT_DOUBLE_EQ(sample.upload, 0);
        EXPECT_FALSE(sample.ipAddress);
    }
}

// This machine's own default route: the rates are the counters' moves over the (manual) 2 s,
// bracketed by reads of the same counters just before and after each sample, and the address is
// the kernel's for that interface.
TEST(NetworkInfo, RealMachineSamples)
{
    const SystemRoot root("/");
    const auto route = root.read("proc/net/route");
    const auto primary = route ? NetworkInfo::parseDefaultRouteInterface(*route) : std::nullopt;
    if (!primary)
        GTEST_SKIP() << "this machine has no default route";
    const std::string folder = "sys/class/net/" + *primary + "/statistics/";
    const auto counter = [&](const char* name) {
        const auto text = root.read(folder + name);
        return text ? SamplerText::toUInt64(*text).value_or(0) : 0;
    };
    struct Counters {
        std::uint64_t received = 0;
        std::uint64_t sent = 0;
    };
    const auto counters = [&] { return Counters{counter("rx_bytes"), counter("tx_bytes")}; };

    ManualClock clock;
    NetworkInfo network(root, clock, InterfaceAddresses::system(), QLocale::c());
    const Counters beforeFirst = counters();
    EXPECT_EQ(network.sample().downloadDescription, L10n::string(QStringLiteral("正在采样")));
    const Counters afterFirst = counters();
    // Traffic of this machine's own while the test waits.
    QThread::msleep(300);
    clock.advance(2s);
    const Counters beforeSecond = counters();
    const NetworkSample sample = network.sample();
    const Counters afterSecond = counters();

    EXPECT_GE(sample.download * 2, double(beforeSecond.received - afterFirst.received));
    EXPECT_LE(sample.download * 2, double(afterSecond.received - beforeFirst.received));
    EXPECT_GE(sample.upload * 2, double(beforeSecond.sent - afterFirst.sent));
    EXPECT_LE(sample.upload * 2, double(afterSecond.sent - beforeFirst.sent));
    EXPECT_EQ(sample.downloadDescription, NetworkInfo::rateText(sample.download, QLocale::c()));
    EXPECT_EQ(sample.uploadDescription, NetworkInfo::rateText(sample.upload, QLocale::c()));
    const auto address = InterfaceAddresses::system().ipv4Address(*primary);
    EXPECT_EQ(sample.ipAddress, address ? std::optional<QString>(QString::fromStdString(*address)) : std::nullopt);
}

} // namespace

namespace {

TEST(InterfaceAddresses, KernelAnswerMatchesTheFirstListedAddress)
{
    const InterfaceAddresses& system = InterfaceAddresses::system();
    const auto entries = system.list();
    ASSERT_TRUE(entries);
    std::map<std::string, std::string> firstAddress;
    for (const auto& entry : *entries) {
        if (entry.ipv4)
            firstAddress.emplace(entry.name, *entry.ipv4);
    }
    ASSERT_FALSE(firstAddress.empty()); // loopback at least
    for (const auto& [name, address] : firstAddress)
        EXPECT_EQ(system.ipv4Address(name), address) << name;
    EXPECT_FALSE(system.ipv4Address("no-such-if0"));
    EXPECT_FALSE(system.ipv4Address(std::string(40, 'x')));
}

// Every interface of this machine has an index of its own; a name that none carries has none.
TEST(InterfaceAddresses, KernelIndexTellsInterfacesApart)
{
    const InterfaceAddresses& system = InterfaceAddresses::system();
    const auto entries = system.list();
    ASSERT_TRUE(entries);
    std::map<unsigned, std::string> names;
    for (const auto& entry : *entries) {
        const unsigned index = system.index(entry.name);
        EXPECT_GT(index, 0u) << entry.name;
        const auto [it, added] = names.emplace(index, entry.name);
        EXPECT_EQ(it->second, entry.name) << "index " << index;
    }
    ASSERT_FALSE(names.empty()); // loopback at least
    EXPECT_EQ(system.index("no-such-if0"), 0u);
    EXPECT_EQ(system.index(""), 0u);
}

} // namespace
