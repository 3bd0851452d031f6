#include "ScreenTimeMonitor/ActivityArchive.h"
#include "ScreenTimeMonitor/ArchiveFile.h"
#include "ScreenTimeMonitor/ArchiveTail.h"
#include "ScreenTimeMonitor/ScreenTimeMonitor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <ctime>
#include <random>

#include <malloc.h>

// The save of a month of screen time: what it costs the main thread now that the writer thread
// validates, encodes and writes, and what the writer itself spends.
//
// The archive holds `spans` spans over the 30 days before the clock, 40 applications, spans of
// 5 to 60 seconds with gaps between them: 100,000 spans is a heavy month.

namespace {

constexpr double kNow = 800'000'000.0;

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double wallSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// This process's resident memory (VmRSS) or its peak (VmHWM), in MB.
double residentMB(const char* which)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(which))
            return line.mid(qstrlen(which)).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// Starts the peak over at the present size (Linux's clear_refs), the heap freed so far given back
// first, and gives that size.
double resetPeakResidentMB()
{
    malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    return residentMB("VmRSS:");
}

ActivityArchive monthOfSpans(int count)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> app(0, 39);
    ActivityArchive archive;
    archive.enabled = true;
    const double start = kNow - 29.5 * 86400.0;
    archive.startedAt = start - 1;
    // Spans and gaps share the month evenly.
    const double step = (kNow - 600 - start) / count;
    double at = start;
    for (int i = 0; i < count; ++i) {
        const int a = app(random);
        const double length = std::min(step * 0.8, 5.0 + double(random() % 56));
        archive.spans.append(ActivitySpan{at, at + length,
                                          ActivityApp{QStringLiteral("org.example.Application%1").arg(a),
                                                      QStringLiteral("Application %1").arg(a)}});
        at += step;
    }
    return archive;
}

struct Rig {
    QTemporaryDir dir;
    double now = kNow;
    double uptime = 100;
    ScreenTimeMonitor::Environment env;
    std::unique_ptr<ScreenTimeMonitor> monitor;

    explicit Rig(int spans)
    {
        const QString path = dir.filePath(QStringLiteral("ScreenTime/activity.json"));
        QDir().mkpath(dir.filePath(QStringLiteral("ScreenTime")));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(monthOfSpans(spans).encode());
        file.close();
        env.fileURL = path;
        env.clock = [this] { return now; };
        env.monotonicClock = [this] { return uptime; };
        env.bootClock = [this] { return uptime; };
        env.calendar = [] { return UserCalendar{QTimeZone::utc(), Qt::Monday}; };
        env.sampleProvider = [this](const std::optional<RunningApplication>&) {
            return ActivityRecorder::Sample{now, uptime, 0.5,
                                            ActivityApp{QStringLiteral("org.example.Editor"), QStringLiteral("Editor")},
                                            true};
        };
    }

    // The monitor over the archive, with the read applied and the first save of the run written.
    void start()
    {
        monitor.reset();
        monitor = std::make_unique<ScreenTimeMonitor>(env);
        monitor->waitForSaves(); // the archive read
        monitor->tick();
        monitor->waitForSaves();
    }

    void second()
    {
        now += 1;
        uptime += 1;
        monitor->tick();
    }
};

// One periodic save as the main thread sees it: the tick that reaches 30 seconds since the last
// save (retention step, hand-over to the writer) and the tick after it, which changes the spans
// the writer may still hold. `waitBetween`: the writer has finished by the next second, as it
// normally has; otherwise the next tick comes while it still writes and the recorder must copy
// its spans before it changes them. The time is the main thread's CPU time.
void saveOnTheMainThread(benchmark::State& state, bool waitBetween)
{
    Rig rig(int(state.range(0)));
    rig.start();
    double wall = 0;
    for (auto _ : state) {
        rig.uptime += 29;
        rig.now += 29;
        const double cpuStart = threadCpuSeconds();
        const double wallStart = wallSeconds();
        rig.second(); // due: prune and save
        double cpu = threadCpuSeconds() - cpuStart;
        wall += wallSeconds() - wallStart;
        if (waitBetween) {
            state.PauseTiming();
            rig.monitor->waitForSaves();
            state.ResumeTiming();
        }
        const double cpuNext = threadCpuSeconds();
        const double wallNext = wallSeconds();
        rig.second();
        cpu += threadCpuSeconds() - cpuNext;
        wall += wallSeconds() - wallNext;
        state.SetIterationTime(cpu);
        state.PauseTiming();
        rig.monitor->waitForSaves();
        state.ResumeTiming();
    }
    state.counters["main_wall_ms"] = benchmark::Counter(wall * 1000.0 / double(state.iterations()));
    state.counters["spans"] = double(rig.monitor->spans().size());
}

void BM_SaveMainThread(benchmark::State& state)
{
    saveOnTheMainThread(state, true);
}
// A fixed count: every iteration also waits for a whole write, which the manual time leaves out.
BENCHMARK(BM_SaveMainThread)->Arg(100'000)->Arg(400'000)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

void BM_SaveMainThreadWhileTheWriterWrites(benchmark::State& state)
{
    saveOnTheMainThread(state, false);
}
BENCHMARK(BM_SaveMainThreadWhileTheWriterWrites)
    ->Arg(100'000)
    ->Arg(400'000)
    ->UseManualTime()
    ->Iterations(30)
    ->Unit(benchmark::kMillisecond);

// The start as the main thread sees it: creating the monitor over a month's archive, and later
// applying what the writer's thread read of it (the recorder checks the spans again and the
// retention step runs). The main thread used to read and decode the whole archive here. The
// time is the main thread's CPU time; `read_wall_ms` is how long after the creation the read was
// applied, the writer decoding meanwhile.
void BM_StartMainThread(benchmark::State& state)
{
    Rig rig(int(state.range(0)));
    double wall = 0;
    double read = 0;
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        rig.monitor.reset();
        const double before = resetPeakResidentMB();
        state.ResumeTiming();
        const double cpuStart = threadCpuSeconds();
        const double wallStart = wallSeconds();
        rig.monitor = std::make_unique<ScreenTimeMonitor>(rig.env);
        wall += wallSeconds() - wallStart;
        // Blocked while the writer reads, which costs this thread nothing; then the read applied.
        rig.monitor->waitForSaves();
        read += wallSeconds() - wallStart;
        state.SetIterationTime(threadCpuSeconds() - cpuStart);
        peak = std::max(peak, residentMB("VmHWM:") - before);
    }
    state.counters["create_wall_ms"] = benchmark::Counter(wall * 1000.0 / double(state.iterations()));
    state.counters["read_wall_ms"] = benchmark::Counter(read * 1000.0 / double(state.iterations()));
    state.counters["read_peak_MB"] = peak;
    state.counters["spans"] = double(rig.monitor->spans().size());
}
BENCHMARK(BM_StartMainThread)->Arg(100'000)->Arg(400'000)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// The start over a record whose last part lies in the tail beside the archive, as a run whose saves
// never ended leaves it: the archive holds the first spans of the month, and the tail names the last
// of them and holds it and every span after it, `state.range(1)` percent of the month. The same spans
// cost the same whether they lie in the archive or in the tail: compare with BM_StartMainThread of the
// same count. Peak memory: run one case alone under /usr/bin/time -v.
void BM_StartWithATail(benchmark::State& state)
{
    const int count = int(state.range(0));
    Rig rig(0);
    const ActivityArchive month = monthOfSpans(count);
    const qsizetype inTail = qsizetype(qint64(count) * state.range(1) / 100);
    const qsizetype inArchive = count - inTail;
    // The archive's last span is the tail's point, and grew after the save, as the tail has it.
    const ActivityArchive saved{1, month.startedAt, true, month.spans.mid(0, inArchive)};
    ArchiveFile(rig.env.fileURL).writeTail(ArchiveTail::after(saved.spans.isEmpty() ? std::nullopt
                                                                                     : std::optional(saved.spans.constLast().start),
                                                              month)
                                               .encode());
    {
        QFile file(rig.env.fileURL);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(saved.encode());
    }
    const QString tail = ArchiveFile(rig.env.fileURL).tailPath();
    const QString kept = tail + QStringLiteral(".kept");
    QFile::copy(tail, kept);
    double read = 0;
    double peak = 0;
    qsizetype loaded = 0;
    for (auto _ : state) {
        state.PauseTiming();
        rig.monitor.reset();
        // A tail that does not continue the record is moved aside: put back each time.
        QFile::remove(tail);
        QFile::copy(kept, tail);
        const double before = resetPeakResidentMB();
        state.ResumeTiming();
        const double cpuStart = threadCpuSeconds();
        const double wallStart = wallSeconds();
        rig.monitor = std::make_unique<ScreenTimeMonitor>(rig.env);
        rig.monitor->waitForSaves();
        read += wallSeconds() - wallStart;
        state.SetIterationTime(threadCpuSeconds() - cpuStart);
        peak = std::max(peak, residentMB("VmHWM:") - before);
        loaded = rig.monitor->spans().size();
    }
    state.counters["read_wall_ms"] = benchmark::Counter(read * 1000.0 / double(state.iterations()));
    state.counters["read_peak_MB"] = peak;
    state.counters["spans"] = double(loaded);
    state.counters["tail_MB"] = double(QFileInfo(kept).size()) / 1e6;
}
BENCHMARK(BM_StartWithATail)
    ->Args({400'000, 50})
    ->Args({2'000'000, 50})
    ->Args({400'000, 100})
    ->Args({2'000'000, 100})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The start over a month's archive with a sparse file of 900 MB where its tail belongs (not one
// the program wrote: nothing but zeros), which used to be read whole before it was found to be no
// tail, with the screen-time page saying the record is being read all along.
void BM_StartBesideASparseTail(benchmark::State& state)
{
    Rig rig(int(state.range(0)));
    const QString tail = ArchiveFile(rig.env.fileURL).tailPath();
    double read = 0;
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        rig.monitor.reset();
        // Moved aside at each start: made anew.
        QFile::remove(tail);
        QFile sparse(tail);
        sparse.open(QIODevice::WriteOnly);
        sparse.resize(900'000'000);
        sparse.close();
        const double before = resetPeakResidentMB();
        state.ResumeTiming();
        const double cpuStart = threadCpuSeconds();
        const double wallStart = wallSeconds();
        rig.monitor = std::make_unique<ScreenTimeMonitor>(rig.env);
        rig.monitor->waitForSaves();
        read += wallSeconds() - wallStart;
        state.SetIterationTime(threadCpuSeconds() - cpuStart);
        peak = std::max(peak, residentMB("VmHWM:") - before);
    }
    state.counters["read_wall_ms"] = benchmark::Counter(read * 1000.0 / double(state.iterations()));
    state.counters["read_peak_MB"] = peak;
    for (const QString& name : QFileInfo(tail).dir().entryList({QStringLiteral("*.set-aside-*")}))
        QFile::remove(QFileInfo(tail).dir().filePath(name));
}
BENCHMARK(BM_StartBesideASparseTail)->Arg(400'000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The writer's part, on the calling thread: validation, encoding, the atomic write with its
// flushes. Before the writer thread this all ran on the main thread at every save.
void BM_WriterValidateEncodeWrite(benchmark::State& state)
{
    QTemporaryDir dir;
    const ActivityArchive archive = monthOfSpans(int(state.range(0)));
    ArchiveFile file(dir.filePath(QStringLiteral("ScreenTime/activity.json")));
    qint64 bytes = 0;
    for (auto _ : state) {
        const bool valid = !archive.validate();
        const QByteArray encoded = archive.encode();
        bytes = encoded.size();
        benchmark::DoNotOptimize(valid && file.write(encoded) == ArchiveFile::Status::Ok);
    }
    state.counters["archive_MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_WriterValidateEncodeWrite)->Arg(100'000)->Arg(400'000)->Unit(benchmark::kMillisecond);

void BM_Encode(benchmark::State& state)
{
    const ActivityArchive archive = monthOfSpans(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(archive.encode());
}
BENCHMARK(BM_Encode)->Arg(100'000)->Arg(400'000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
