// The reads of one refresh tick on this machine's real /proc and /sys: a normal tick reads the
// CPU counters, the memory statistics, the network counters, the thermal zones and (in the
// default tray style, which shows it) the battery; a slow tick (every 15th) adds the disk, the
// full battery reading and the fan slot. The laptop variants read the power supplies and thermal
// zones of a laptop-like fixture tree instead of this machine's, which has none.

#include "BenchMachines.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

// One tick's reads, normal or slow.
struct TickReads : SamplerSet {
    using SamplerSet::SamplerSet;

    void normal()
    {
        cpu.update();
        memory.update();
        benchmark::DoNotOptimize(network.sample());
        benchmark::DoNotOptimize(battery.getInternalBattery(false));
        benchmark::DoNotOptimize(thermal.read());
        benchmark::DoNotOptimize(cpu.percentage());
        benchmark::DoNotOptimize(memory.percentage());
    }
    void slow()
    {
        cpu.update();
        memory.update();
        benchmark::DoNotOptimize(network.sample());
        disk.update();
        benchmark::DoNotOptimize(battery.getInternalBattery(true));
        fan.update();
        benchmark::DoNotOptimize(thermal.read());
    }
};

void normalTick(benchmark::State& state)
{
    TickReads reads;
    for (auto _ : state)
        reads.normal();
}
BENCHMARK(normalTick)->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

void slowTickExtras(benchmark::State& state)
{
    DiskInfo disk;
    BatteryInfo battery;
    FanInfo fan;
    for (auto _ : state) {
        disk.update();
        benchmark::DoNotOptimize(battery.getInternalBattery(true));
        fan.update();
        benchmark::DoNotOptimize(disk.percentage());
    }
}
BENCHMARK(slowTickExtras)->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

void slowTick(benchmark::State& state)
{
    TickReads reads;
    for (auto _ : state)
        reads.slow();
}
BENCHMARK(slowTick)->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

void laptopNormalTick(benchmark::State& state)
{
    const LaptopTree tree;
    TickReads reads(tree.root());
    for (auto _ : state)
        reads.normal();
}
BENCHMARK(laptopNormalTick)->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

void laptopSlowTick(benchmark::State& state)
{
    const LaptopTree tree;
    TickReads reads(tree.root());
    for (auto _ : state)
        reads.slow();
}
BENCHMARK(laptopSlowTick)->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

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

void thermalRead(benchmark::State& state)
{
    ThermalInfo thermal;
    for (auto _ : state)
        benchmark::DoNotOptimize(thermal.read());
}
BENCHMARK(thermalRead)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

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
