#include "ScreenTimeMonitor/ScreenTimeMonitor.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

// One tick of steady recording: sample, record, publish. The periodic save is kept out of the
// loop by a monotonic clock that stays within 30 seconds of the last save.
static void BM_ScreenTimeTick(benchmark::State& state)
{
    QTemporaryDir dir;
    double now = 800'000'000.0;
    double uptime = 100;
    double sampleUptime = 100;
    ScreenTimeMonitor::Environment env;
    env.fileURL = dir.filePath(QStringLiteral("ScreenTime/activity.json"));
    env.clock = [&] { return now; };
    env.monotonicClock = [&] { return uptime; };
    env.calendar = [] { return UserCalendar{QTimeZone::utc(), Qt::Monday}; };
    const ActivityApp apps[] = {{QStringLiteral("org.example.Editor"), QStringLiteral("Editor")},
                                {QStringLiteral("org.example.Browser"), QStringLiteral("Browser")}};
    std::size_t index = 0;
    env.sampleProvider = [&](const std::optional<RunningApplication>&) {
        return ActivityRecorder::Sample{now, sampleUptime, 0.5, apps[(index / 600) % 2], true};
    };
    ScreenTimeMonitor monitor(env);
    monitor.waitForSaves(); // the archive read
    monitor.setEnabled(true);
    for (auto _ : state) {
        now += 1;
        sampleUptime += 1;
        ++index;
        monitor.tick();
        benchmark::DoNotOptimize(monitor.spans().size());
    }
}
BENCHMARK(BM_ScreenTimeTick);

namespace {

// System reads answered at once, so the tick's own work is measured: the lock reconciliation,
// the application's identity and the icon cache look-up.
class ConstantProbe final : public PresenceProbe {
public:
    double uptimeValue = 100;
    RunningApplication app = [] {
        RunningApplication a;
        a.identifier = QStringLiteral("org.example.Editor");
        a.name = QStringLiteral("Editor");
        a.pid = 42;
        return a;
    }();
    double idleSeconds() override { return 0.5; }
    std::optional<SessionState> session() override { return SessionState{true, false}; }
    std::optional<bool> consoleLocked() override { return std::nullopt; }
    std::optional<RunningApplication> frontmostApplication() override { return app; }
    double uptime() override { return uptimeValue; }
};

} // namespace

static void BM_ScreenTimeTickWithSystemRead(benchmark::State& state)
{
    QTemporaryDir dir;
    double now = 800'000'000.0;
    double uptime = 100;
    auto probe = std::make_shared<ConstantProbe>();
    ScreenTimeMonitor::Environment env;
    env.fileURL = dir.filePath(QStringLiteral("ScreenTime/activity.json"));
    env.clock = [&] { return now; };
    env.monotonicClock = [&] { return uptime; };
    env.calendar = [] { return UserCalendar{QTimeZone::utc(), Qt::Monday}; };
    env.probe = probe;
    env.events = new PresenceEvents;
    ScreenTimeMonitor monitor(env);
    monitor.waitForSaves(); // the archive read
    monitor.setEnabled(true);
    for (auto _ : state) {
        now += 1;
        probe->uptimeValue += 1;
        monitor.tick();
        benchmark::DoNotOptimize(monitor.spans().size());
    }
    delete env.events.data();
}
BENCHMARK(BM_ScreenTimeTickWithSystemRead);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
