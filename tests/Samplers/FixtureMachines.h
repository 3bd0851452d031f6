#pragma once

#include "Platform/InterfaceAddresses.h"
#include "Platform/VolumeStatistics.h"
#include "Samplers/SystemRoot.h"
#include "support/FixtureTree.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

// The three machines the samplers are tried on, written as /proc and /sys trees at run time.
namespace FixtureMachines {

inline SystemRoot rootOf(const FixtureTree& tree)
{
    return SystemRoot(tree.root());
}

inline void writeProcStat(FixtureTree& tree, const char* cpuLine)
{
    tree.write(QStringLiteral("proc/stat"),
        QByteArray(cpuLine) + "\ncpu0 1 2 3 4 5 6 7 8 9 10\nintr 1 2 3\nctxt 99\nbtime 1700000000\n");
}

inline void writeCounters(FixtureTree& tree, const QString& interface, quint64 received, quint64 sent)
{
    const QString folder = QStringLiteral("sys/class/net/") + interface + QStringLiteral("/statistics/");
    tree.write(folder + QStringLiteral("rx_bytes"), QByteArray::number(received) + '\n');
    tree.write(folder + QStringLiteral("tx_bytes"), QByteArray::number(sent) + '\n');
}

inline QByteArray routeTable(const std::vector<QByteArray>& rows)
{
    QByteArray text = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    for (const QByteArray& row : rows)
        text += row + '\n';
    return text;
}

inline QByteArray defaultRoute(const char* interface, int metric = 600, const char* flags = "0003")
{
    return QByteArray(interface) + "\t00000000\t0101A8C0\t" + flags + "\t0\t0\t" + QByteArray::number(metric)
        + "\t00000000\t0\t0\t0";
}

inline QByteArray localRoute(const char* interface)
{
    return QByteArray(interface) + "\t0001A8C0\t00000000\t0001\t0\t0\t600\t00FFFFFF\t0\t0\t0";
}

inline void writeSupply(FixtureTree& tree, const QString& name, const QByteArray& uevent)
{
    tree.write(QStringLiteral("sys/class/power_supply/") + name + QStringLiteral("/uevent"), uevent);
}

inline void writeZone(FixtureTree& tree, int zone, int temperature, const std::vector<std::pair<const char*, int>>& trips)
{
    const QString folder = QStringLiteral("sys/class/thermal/thermal_zone%1/").arg(zone);
    tree.write(folder + QStringLiteral("temp"), QByteArray::number(temperature) + '\n');
    tree.write(folder + QStringLiteral("type"), "x86_pkg_temp\n");
    for (std::size_t i = 0; i < trips.size(); ++i) {
        const QString trip = folder + QStringLiteral("trip_point_%1_").arg(i);
        tree.write(trip + QStringLiteral("type"), QByteArray(trips[i].first) + '\n');
        tree.write(trip + QStringLiteral("temp"), QByteArray::number(trips[i].second) + '\n');
    }
}

// 16 GiB, 6 GiB available, 1 GiB wired, a 256 MiB zswap pool.
constexpr const char* kLaptopMeminfo = "MemTotal:       16777216 kB\n"
                                       "MemFree:         2097152 kB\n"
                                       "MemAvailable:    6291456 kB\n"
                                       "Buffers:          102400 kB\n"
                                       "Cached:          4194304 kB\n"
                                       "Unevictable:      131072 kB\n"
                                       "Mlocked:          131072 kB\n"
                                       "Zswap:            262144 kB\n"
                                       "Zswapped:        1048576 kB\n"
                                       "KernelStack:      131072 kB\n"
                                       "PageTables:       262144 kB\n"
                                       "SUnreclaim:       524288 kB\n"
                                       "HugePages_Total:       0\n"
                                       "Hugepagesize:       2048 kB\n";

// A laptop: two system batteries (BAT0 discharging, BAT1 charging), AC online through the Mains
// supply, a wireless mouse's battery, thermal zones with trip points, Wi-Fi as the default route.
inline void writeLaptop(FixtureTree& tree)
{
    writeProcStat(tree, "cpu  1000 50 400 8000 100 10 20 5 0 0");
    tree.write(QStringLiteral("proc/meminfo"), kLaptopMeminfo);
    // A 128 MiB zram device: its own use counts as compressed memory.
    tree.write(QStringLiteral("sys/block/zram0/mm_stat"), "536870912 134217728 134217728 0 134217728 0 0 0 0\n");
    tree.write(QStringLiteral("sys/block/nvme0n1/size"), "1000215216\n");

    writeSupply(tree, QStringLiteral("AC"), "POWER_SUPPLY_NAME=AC\nPOWER_SUPPLY_TYPE=Mains\nPOWER_SUPPLY_ONLINE=1\n");
    writeSupply(tree, QStringLiteral("BAT0"),
        "POWER_SUPPLY_NAME=BAT0\nPOWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Discharging\n"
        "POWER_SUPPLY_PRESENT=1\nPOWER_SUPPLY_ENERGY_FULL_DESIGN=57000000\n"
        "POWER_SUPPLY_ENERGY_FULL=50000000\nPOWER_SUPPLY_ENERGY_NOW=30000000\n"
        "POWER_SUPPLY_POWER_NOW=10000000\nPOWER_SUPPLY_CAPACITY=60\nPOWER_SUPPLY_CYCLE_COUNT=412\n");
    writeSupply(tree, QStringLiteral("BAT1"),
        "POWER_SUPPLY_NAME=BAT1\nPOWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Charging\n"
        "POWER_SUPPLY_PRESENT=1\nPOWER_SUPPLY_ENERGY_FULL=40000000\nPOWER_SUPPLY_ENERGY_NOW=20000000\n"
        "POWER_SUPPLY_POWER_NOW=20000000\nPOWER_SUPPLY_CAPACITY=50\n");
    writeSupply(tree, QStringLiteral("hidpp_battery_0"),
        "POWER_SUPPLY_NAME=hidpp_battery_0\nPOWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_SCOPE=Device\n"
        "POWER_SUPPLY_STATUS=Discharging\nPOWER_SUPPLY_ONLINE=1\nPOWER_SUPPLY_CAPACITY=5\n"
        "POWER_SUPPLY_MODEL_NAME=Wireless Mouse\n");

    // Zone 0 is cool; zone 1 has passed its fan trip point but not the passive one.
    writeZone(tree, 0, 45000, {{"critical", 105000}, {"passive", 95000}});
    writeZone(tree, 1, 62000, {{"critical", 100000}, {"passive", 90000}, {"active", 60000}, {"active", 50000}});
    tree.write(QStringLiteral("sys/class/thermal/cooling_device0/cur_state"), "3\n");

    tree.write(QStringLiteral("proc/net/route"), routeTable({localRoute("wlan0"), defaultRoute("wlan0")}));
    writeCounters(tree, QStringLiteral("wlan0"), 5'000'000'000ULL, 700'000'000ULL);
    writeCounters(tree, QStringLiteral("lo"), 123, 123);
}

// A desktop: no battery at all, wired Ethernet, one ACPI zone well below its critical point.
inline void writeDesktop(FixtureTree& tree)
{
    writeProcStat(tree, "cpu  5000 0 2000 90000 300 0 100 0 0 0");
    tree.write(QStringLiteral("proc/meminfo"),
        "MemTotal:       33554432 kB\nMemFree:        20000000 kB\nMemAvailable:   25165824 kB\n"
        "Unevictable:        0 kB\nKernelStack:     16384 kB\nPageTables:      65536 kB\nSUnreclaim:     180224 kB\n");
    tree.mkdir(QStringLiteral("sys/class/power_supply"));
    writeZone(tree, 0, 27800, {{"critical", 119000}});
    tree.write(QStringLiteral("proc/net/route"), routeTable({defaultRoute("enp3s0", 100), localRoute("enp3s0")}));
    writeCounters(tree, QStringLiteral("enp3s0"), 1'000'000, 2'000'000);
}

// A bare virtual machine: only /proc/stat can be read.
inline void writeBareVm(FixtureTree& tree)
{
    writeProcStat(tree, "cpu  10 0 10 1000 0 0 0 3 0 0");
}

// Interface lists for the network sampler, as getifaddrs would give them.
class FakeInterfaces final : public InterfaceAddresses {
public:
    std::optional<std::vector<Entry>> entries = std::vector<Entry>{};
    // Interface indexes by name; a name not listed has none (0).
    std::map<std::string, unsigned> indexes;
    std::optional<std::vector<Entry>> list() const override { return entries; }
    unsigned index(const std::string& name) const override
    {
        const auto it = indexes.find(name);
        return it == indexes.end() ? 0 : it->second;
    }

    static Entry up(const char* name, std::optional<std::string> ipv4 = std::nullopt)
    {
        return Entry{name, true, false, std::move(ipv4)};
    }
};

inline std::vector<InterfaceAddresses::Entry> laptopInterfaces()
{
    return {
        {"lo", true, true, std::nullopt},
        {"lo", true, true, std::string("127.0.0.1")},
        {"wlan0", true, false, std::nullopt},
        {"wlan0", true, false, std::string("192.168.1.20")},
        {"wlan0", true, false, std::string("10.8.0.2")},
    };
}

class FakeVolumes final : public VolumeStatistics {
public:
    std::optional<Capacity> answer;
    mutable std::vector<std::string> askedPaths;
    std::optional<Capacity> capacity(const std::string& path) const override
    {
        askedPaths.push_back(path);
        return answer;
    }
};

} // namespace FixtureMachines
