// One refresh tick of the monitor store on this machine's real /proc and /sys, including the
// widget record written into the group suite; the laptop variants read the power supplies and
// thermal zones of a laptop-like fixture tree (two batteries, the AC adapter, four zones)
// instead of this machine's, which has none. Settings and the suite live in a temporary
// XDG_CONFIG_HOME so that the benchmark never touches the user's own files.

#include "Store/AgentScanner.h"
#include "Core/Clock.h"
#include "Store/MonitorStore.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "Core/WidgetSharedSnapshot.h"

#include "BenchMachines.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

namespace {

class IdleScanner final : public AgentScanner {
public:
    AgentUsageSnapshot collect(const QList<AgentLogSource>&, const QDateTime& now) override
    {
        AgentUsageSnapshot snapshot;
        snapshot.lastUpdated = now;
        return snapshot;
    }
    void clearCaches() override {}
};

class NoAgents final : public AgentSourceResolver {
public:
    QList<AgentLogProvider> detectedProviders() override { return {}; }
    std::optional<AgentLogLocation> location(AgentLogProvider) override { return std::nullopt; }
};

struct Machine : SamplerSet {
    using SamplerSet::SamplerSet;

    int reloads = 0;

    std::unique_ptr<MonitorStore> makeStore()
    {
        return std::make_unique<MonitorStore>(MonitorStore::Services{
            .samplers = {cpu, memory, network, disk, battery, fan, thermal},
            .clock = Clock::system(),
            .defaults = UserDefaults::standard(),
            .groupSuite = UserDefaults::suite(SettingsKeys::sharedSuiteName),
            .scanner = std::make_unique<IdleScanner>(),
            .agentSources = std::make_shared<NoAgents>(),
            .releaseMemory = [] { return std::uint64_t(0); },
            .reloadWidgets = [this] { ++reloads; },
        });
    }
};

// Refreshes after the first one, all normal or all slow, with this machine's power supplies and
// thermal zones or the laptop tree's.
void tick(benchmark::State& state, bool slow, bool laptop)
{
    std::optional<LaptopTree> tree;
    if (laptop)
        tree.emplace();
    Machine machine(laptop ? tree->root() : SystemRoot());
    auto store = machine.makeStore();
    store->refreshSystem(true);
    for (auto _ : state)
        store->refreshSystem(slow);
    benchmark::DoNotOptimize(store->system().cpuUsage);
}

// The normal tick: CPU, memory, network and the thermal zones, the battery when the default
// menu-bar style shows it, the three histories and the record write.
void normalTick(benchmark::State& state)
{
    tick(state, false, false);
}
BENCHMARK(normalTick)->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

// The slow tick, every 15th: adds the disk, the full battery reading and the fan slot.
void slowTick(benchmark::State& state)
{
    tick(state, true, false);
}
BENCHMARK(slowTick)->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

void laptopNormalTick(benchmark::State& state)
{
    tick(state, false, true);
}
BENCHMARK(laptopNormalTick)->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

void laptopSlowTick(benchmark::State& state)
{
    tick(state, true, true);
}
BENCHMARK(laptopSlowTick)->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

// What the timer runs, slow ticks included in their proportion (no scan falls due within a run
// shorter than 30 s; agent monitoring is off so a longer one only publishes the idle snapshot).
void timerTickMix(benchmark::State& state)
{
    Machine machine;
    UserDefaults::standard().setBool(SettingsKeys::tokenMonitoringEnabled, false);
    auto store = machine.makeStore();
    store->refreshAll();
    for (auto _ : state)
        store->timerFired();
    UserDefaults::standard().remove(SettingsKeys::tokenMonitoringEnabled);
    benchmark::DoNotOptimize(store->system().cpuUsage);
}
BENCHMARK(timerTickMix)->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

// The record write alone: encode, then replace the group suite's file (no fsync).
void recordWrite(benchmark::State& state)
{
    SystemSnapshot system;
    system.cpuUsage = 0.2734;
    system.batteryLevel = 0.87;
    AgentUsageSnapshot agents;
    agents.todayMetrics.totalTokens = 1'284'032;
    UserDefaults* suite = UserDefaults::suite(SettingsKeys::sharedSuiteName);
    // A new time for every write: an unchanged record would not be written at all.
    QDateTime written = QDateTime::currentDateTimeUtc();
    for (auto _ : state) {
        written = written.addMSecs(1);
        benchmark::DoNotOptimize(SharedSnapshotStore::save(system, agents, written, UserCalendar{QTimeZone::utc()}, suite));
    }
}
BENCHMARK(recordWrite)->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir config;
    if (!config.isValid())
        return 1;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
