// The reads of one refresh tick on this machine's real /proc and /sys: a normal tick reads the
// CPU counters, the memory statistics and the network counters; a slow tick (every 15th) adds
// the disk, the full battery reading, the fan slot and the thermal zones.

#include "Samplers/BatteryInfo.h"
#include "Samplers/CpuInfo.h"
#include "Samplers/DiskInfo.h"
#include "Samplers/FanInfo.h"
#include "Samplers/MemoryInfo.h"
#include "Samplers/NetworkInfo.h"
#include "Samplers/ThermalInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void normalTick(benchmark::State& state)
{
    CpuInfo cpu;
    MemoryInfo memory;
    NetworkInfo network;
    for (auto _ : state) {
        cpu.update();
        memory.update();
        benchmark::DoNotOptimize(network.sample());
        benchmark::DoNotOptimize(cpu.percentage());
        benchmark::DoNotOptimize(memory.percentage());
    }
}
BENCHMARK(normalTick)->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

void slowTickExtras(benchmark::State& state)
{
    DiskInfo disk;
    BatteryInfo battery;
    FanInfo fan;
    ThermalInfo thermal;
    for (auto _ : state) {
        disk.update();
        benchmark::DoNotOptimize(battery.getInternalBattery(true));
        fan.update();
        benchmark::DoNotOptimize(thermal.read());
        benchmark::DoNotOptimize(disk.percentage());
    }
}
BENCHMARK(slowTickExtras)->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

void slowTick(benchmark::State& state)
{
    CpuInfo cpu;
    MemoryInfo memory;
    NetworkInfo network;
    DiskInfo disk;
    BatteryInfo battery;
    FanInfo fan;
    ThermalInfo thermal;
    for (auto _ : state) {
        cpu.update();
        memory.update();
        benchmark::DoNotOptimize(network.sample());
        disk.update();
        benchmark::DoNotOptimize(battery.getInternalBattery(true));
        fan.update();
        benchmark::DoNotOptimize(thermal.read());
    }
}
BENCHMARK(slowTick)->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

// Each normal-tick read alone, to see where the time goes.
void cpuRead(benchmark::State& state)
{
    CpuInfo cpu;
    for (auto _ : state)
        cpu.update();
}
BENCHMARK(cpuRead)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

void memoryRead(benchmark::State& state)
{
    MemoryInfo memory;
    for (auto _ : state)
        memory.update();
}
BENCHMARK(memoryRead)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

void networkRead(benchmark::State& state)
{
    NetworkInfo network;
    for (auto _ : state)
        benchmark::DoNotOptimize(network.sample());
}
BENCHMARK(networkRead)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

// A laptop's power supplies and thermal zones, written at run time: this machine has none, so
// the parsing and combining of a slow tick's battery and thermal reads is measured on a copy.
class LaptopTree {
public:
    LaptopTree()
    {
        write("sys/class/power_supply/AC/uevent", "POWER_SUPPLY_NAME=AC\nPOWER_SUPPLY_TYPE=Mains\nPOWER_SUPPLY_ONLINE=1\n");
        for (const char* name : {"BAT0", "BAT1"}) {
            write(QStringLiteral("sys/class/power_supply/%1/uevent").arg(QLatin1String(name)),
                QByteArray("POWER_SUPPLY_NAME=") + name
                    + "\nPOWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Discharging\nPOWER_SUPPLY_PRESENT=1\n"
                      "POWER_SUPPLY_TECHNOLOGY=Li-poly\nPOWER_SUPPLY_CYCLE_COUNT=400\n"
                      "POWER_SUPPLY_VOLTAGE_MIN_DESIGN=11550000\nPOWER_SUPPLY_VOLTAGE_NOW=12000000\n"
                      "POWER_SUPPLY_POWER_NOW=9000000\nPOWER_SUPPLY_ENERGY_FULL_DESIGN=57000000\n"
                      "POWER_SUPPLY_ENERGY_FULL=50000000\nPOWER_SUPPLY_ENERGY_NOW=30000000\n"
                      "POWER_SUPPLY_CAPACITY=60\nPOWER_SUPPLY_CAPACITY_LEVEL=Normal\n"
                      "POWER_SUPPLY_MODEL_NAME=5B10W13930\nPOWER_SUPPLY_MANUFACTURER=SMP\n"
                      "POWER_SUPPLY_SERIAL_NUMBER=1234\n");
        }
        write("sys/class/power_supply/hidpp_battery_0/uevent",
            "POWER_SUPPLY_NAME=hidpp_battery_0\nPOWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_SCOPE=Device\n"
            "POWER_SUPPLY_CAPACITY=40\n");
        for (int zone = 0; zone < 4; ++zone) {
            const QString folder = QStringLiteral("sys/class/thermal/thermal_zone%1/").arg(zone);
            write(folder + QStringLiteral("temp"), "48000\n");
            write(folder + QStringLiteral("trip_point_0_type"), "critical\n");
            write(folder + QStringLiteral("trip_point_0_temp"), "105000\n");
            write(folder + QStringLiteral("trip_point_1_type"), "passive\n");
            write(folder + QStringLiteral("trip_point_1_temp"), "95000\n");
        }
    }
    SystemRoot root() const { return SystemRoot(m_dir.path()); }

private:
    void write(const QString& relative, const QByteArray& contents)
    {
        const QString full = m_dir.path() + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(full).absolutePath());
        QFile file(full);
        if (file.open(QIODevice::WriteOnly))
            file.write(contents);
    }
    QTemporaryDir m_dir;
};

void laptopBatteryAndThermal(benchmark::State& state)
{
    const LaptopTree tree;
    BatteryInfo battery(tree.root());
    ThermalInfo thermal(tree.root());
    for (auto _ : state) {
        benchmark::DoNotOptimize(battery.getInternalBattery(true));
        benchmark::DoNotOptimize(thermal.read());
    }
}
BENCHMARK(laptopBatteryAndThermal)->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
