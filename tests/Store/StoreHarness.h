#pragma once

#include "Store/AgentScanner.h"
#include "Core/Clock.h"
#include "Core/DashboardLayoutStorage.h"
#include "Store/MonitorStore.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "Core/WidgetSharedSnapshot.h"
#include "Samplers/BatteryInfo.h"
#include "Samplers/CpuInfo.h"
#include "Samplers/DiskInfo.h"
#include "Samplers/FanInfo.h"
#include "Samplers/FixtureMachines.h"
#include "Samplers/MemoryInfo.h"
#include "Samplers/NetworkInfo.h"
#include "Samplers/ThermalInfo.h"
#include "support/FixtureTree.h"
#include "support/WaitFor.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

using namespace std::chrono_literals;

// Keeps the event loop turning for a while, so queued work that should not happen gets its
// chance to.
inline void settle(std::chrono::milliseconds span = 100ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < span.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

// A scanner the test steers from the main thread. Each scan returns a snapshot whose today total
// is the scan's number (1, 2, ...), so a test can tell which scan was published. While `hold` is
// set, every scan and clean-up waits until the test lets one through.
class ScriptedScanner final : public AgentScanner {
public:
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        bool hold = false;
        int permits = 0;
        int scansStarted = 0;
        int cleanupsStarted = 0;
        std::vector<QList<AgentLogSource>> sources;
        std::vector<QString> calls; // "scan" and "clean", in order
        std::vector<QString> threadNames;
        std::vector<bool> onMainThread;
    };

    explicit ScriptedScanner(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}

    AgentUsageSnapshot collect(const QList<AgentLogSource>& sources, const QDateTime& now) override
    {
        std::unique_lock lock(m_shared->mutex);
        const int number = ++m_shared->scansStarted;
        m_shared->sources.push_back(sources);
        m_shared->calls.push_back(QStringLiteral("scan"));
        noteThread();
        m_shared->changed.notify_all();
        waitForPermit(lock);
        AgentUsageSnapshot result;
        result.todayMetrics.totalTokens = number;
        result.weekMetrics.totalTokens = 10 * number;
        result.lastUpdated = now;
        result.scanStatus = AgentScanStatus::noLogs();
        return result;
    }

    void clearCaches() override
    {
        std::unique_lock lock(m_shared->mutex);
        ++m_shared->cleanupsStarted;
        m_shared->calls.push_back(QStringLiteral("clean"));
        noteThread();
        m_shared->changed.notify_all();
        waitForPermit(lock);
    }

private:
    void noteThread()
    {
        m_shared->threadNames.push_back(QThread::currentThread()->objectName());
        m_shared->onMainThread.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
    }
    void waitForPermit(std::unique_lock<std::mutex>& lock)
    {
        m_shared->changed.wait(lock, [this] { return !m_shared->hold || m_shared->permits > 0; });
        if (m_shared->hold)
            --m_shared->permits;
    }

    std::shared_ptr<Shared> m_shared;
};

class FakeAgentSources final : public AgentSourceResolver {
public:
    QList<AgentLogProvider> detected;
    QHash<int, AgentLogLocation> locations;
    int detections = 0;

    QList<AgentLogProvider> detectedProviders() override
    {
        ++detections;
        return detected;
    }
    std::optional<AgentLogLocation> location(AgentLogProvider provider) override
    {
        const auto it = locations.constFind(int(provider.value()));
        if (it == locations.constEnd())
            return std::nullopt;
        return *it;
    }
};

enum class Machine { laptop, desktop, bareVm };

// One store over a fixture machine, with a manual clock, a temporary home, a scripted scanner and
// a count of widget reloads. The stored refresh interval is an hour, so the real timer never
// fires while a test drives the ticks itself.
class StoreHarness {
public:
    explicit StoreHarness(Machine machine = Machine::laptop)
    {
        switch (machine) {
        case Machine::laptop:
            FixtureMachines::writeLaptop(tree);
            interfaces.entries = FixtureMachines::laptopInterfaces();
            break;
        case Machine::desktop:
            FixtureMachines::writeDesktop(tree);
            interfaces.entries = std::vector<InterfaceAddresses::Entry>{{"enp3s0", true, false, std::string("10.0.0.7")}};
            break;
        case Machine::bareVm:
            FixtureMachines::writeBareVm(tree);
            break;
        }
        volumes.answer = VolumeStatistics::Capacity{500'000'000'000, 200'000'000'000};
        UserDefaults::standard().setDouble(SettingsKeys::refreshInterval, 3600);
        scanState->hold = false;
    }

    ~StoreHarness() { releaseAll(); }

    MonitorStore& make()
    {
        store = std::make_unique<MonitorStore>(MonitorStore::Services{
            .samplers = {cpu, memory, network, disk, battery, fan, thermal},
            .clock = clock,
            .defaults = UserDefaults::standard(),
            .groupSuite = UserDefaults::suite(SettingsKeys::sharedSuiteName),
            .scanner = scannerOverride ? std::move(scannerOverride)
                                      : std::unique_ptr<AgentScanner>(std::make_unique<ScriptedScanner>(scanState)),
            .agentSources = agentSources,
            .releaseMemory = [this] { ++releases; return bytesToRelease.load(); },
            .reloadWidgets = [this] { ++reloads; },
            .cleanupMinimumDuration = cleanupMinimum,
            .calendar = calendar,
        });
        return *store;
    }

    void hold()
    {
        std::lock_guard lock(scanState->mutex);
        scanState->hold = true;
    }
    // Lets one waiting scan or clean-up through.
    void permit()
    {
        std::lock_guard lock(scanState->mutex);
        ++scanState->permits;
        scanState->changed.notify_all();
    }
    void releaseAll()
    {
        std::lock_guard lock(scanState->mutex);
        scanState->hold = false;
        scanState->changed.notify_all();
    }
    int scansStarted()
    {
        std::lock_guard lock(scanState->mutex);
        return scanState->scansStarted;
    }
    int cleanupsStarted()
    {
        std::lock_guard lock(scanState->mutex);
        return scanState->cleanupsStarted;
    }

    std::optional<WidgetSharedSnapshot> record() const
    {
        UserDefaults* suite = UserDefaults::suite(SettingsKeys::sharedSuiteName);
        const auto bytes = suite ? suite->data(SettingsKeys::sharedSnapshotKey) : std::nullopt;
        if (!bytes)
            return std::nullopt;
        return WidgetSharedSnapshot::decode(*bytes);
    }

    // Runs `count` ticks, moving the clock by `step` before each.
    void ticks(int count, std::chrono::milliseconds step = 2s)
    {
        for (int i = 0; i < count; ++i) {
            clock.advance(step);
            store->timerFired();
        }
    }

    TempHome home;
    FixtureTree tree;
    ManualClock clock;
    FixtureMachines::FakeInterfaces interfaces;
    FixtureMachines::FakeVolumes volumes;
    CpuInfo cpu{FixtureMachines::rootOf(tree), QLocale::c()};
    MemoryInfo memory{FixtureMachines::rootOf(tree)};
    NetworkInfo network{FixtureMachines::rootOf(tree), clock, interfaces, QLocale::c()};
    DiskInfo disk{FixtureMachines::rootOf(tree), volumes, QLocale::c()};
    BatteryInfo battery{FixtureMachines::rootOf(tree)};
    FanInfo fan;
    ThermalInfo thermal{FixtureMachines::rootOf(tree)};
    std::shared_ptr<ScriptedScanner::Shared> scanState = std::make_shared<ScriptedScanner::Shared>();
    std::shared_ptr<FakeAgentSources> agentSources = std::make_shared<FakeAgentSources>();
    std::atomic<int> releases{0};
    std::atomic<std::uint64_t> bytesToRelease{0};
    int reloads = 0;
    std::chrono::milliseconds cleanupMinimum{0};
    UserCalendar calendar{QTimeZone::utc(), Qt::Monday};
    // A scanner of the test's own in place of the scripted one.
    std::unique_ptr<AgentScanner> scannerOverride;
    std::unique_ptr<MonitorStore> store;
};
