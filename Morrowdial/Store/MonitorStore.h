#pragma once

#include "AgentUsage/AgentLogProvider.h"
#include "Store/AgentScanner.h"
#include "Core/AgentUsageSnapshot.h"
#include "Core/Clock.h"
#include "Core/SystemSnapshot.h"

#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimeZone>
#include <QVariant>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class BatteryInfo;
class CpuInfo;
class DiskInfo;
class FanInfo;
class MemoryInfo;
class NetworkInfo;
class QThread;
class QTimer;
class ThermalInfo;
class UserDefaults;
struct Battery;

// The live state of the monitor. It lives on the main thread and publishes each value with its
// own change signal; views observe it and call its operations from the main thread.
//
// The system refresh runs on the main thread on a repeating timer. Agent scans and the memory
// clean-up run on one worker thread, "com.qvr.Morrowdial.agent-usage", one at a time: a scan
// asked for while one of them runs is remembered once and started when it ends.
class MonitorStore final : public QObject {
    Q_OBJECT
public:
    static constexpr int historyLength = 24;
    static constexpr int slowTickPeriod = 15;
    static constexpr std::chrono::seconds agentScanInterval{30};
    static constexpr std::chrono::seconds widgetReloadInterval{60};
    static constexpr std::chrono::milliseconds cleanupMessageDelay{2800};
    // 5 MiB/s counts as full network load.
    static constexpr double fullNetworkLoad = 5'242'880.0;

    struct Samplers {
        CpuInfo& cpu;
        MemoryInfo& memory;
        NetworkInfo& network;
        DiskInfo& disk;
        BatteryInfo& battery;
        FanInfo& fan;
        ThermalInfo& thermal;

        static Samplers shared();
    };

    // Everything the store reads from or hands work to; shared() uses the real ones.
    struct Services {
        Samplers samplers;
        const Clock& clock;
        UserDefaults& defaults;
        // Where the widget record goes; none: the record is not written.
        UserDefaults* groupSuite = nullptr;
        // Used only on the agent thread once the store exists.
        std::unique_ptr<AgentScanner> scanner;
        std::shared_ptr<AgentSourceResolver> agentSources;
        // Runs on the agent thread; the bytes given back to the system.
        std::function<std::uint64_t()> releaseMemory;
        std::function<void()> reloadWidgets;
        // The clean-up's message appears no sooner than this after it started.
        std::chrono::milliseconds cleanupMinimumDuration = cleanupMessageDelay;
        // The user's calendar, in which the widget record's day and week are counted: the collector's.
        UserCalendar calendar = UserCalendar::current();
    };

    static MonitorStore& shared();
    static Services sharedServices();

    explicit MonitorStore(Services services, QObject* parent = nullptr);
    ~MonitorStore() override;

    const SystemSnapshot& system() const { return m_system; }
    const AgentUsageSnapshot& agents() const { return m_agents; }
    const QList<AgentLogProvider>& detectedAgentProviders() const { return m_detectedAgentProviders; }
    const QList<double>& cpuHistory() const { return m_cpuHistory; }
    const QList<double>& memoryHistory() const { return m_memoryHistory; }
    const QList<double>& networkHistory() const { return m_networkHistory; }
    bool isRefreshingAgents() const { return m_isRefreshingAgents; }
    bool isCleaningMemory() const { return m_isCleaningMemory; }
    const std::optional<QString>& memoryCleanupMessage() const { return m_memoryCleanupMessage; }

    // Samples at once with the slow metrics, starts an agent scan and creates the refresh timer.
    // Nothing while started.
    void start();
    void stop();
    // A full system refresh with the slow metrics, then an agent scan.
    void refreshAll();
    // Starts an agent scan, remembers it while a scan or clean-up runs, or publishes the
    // monitoring-disabled snapshot when agent monitoring is off.
    void refreshAgents();
    // Empties the collector's caches and gives free heap memory back; nothing while one runs.
    void cleanMemory();

    bool isStarted() const { return m_timer != nullptr; }
    // The interval of the running timer.
    std::optional<std::chrono::milliseconds> timerInterval() const;
    std::int64_t tickCount() const { return m_tick; }
    // For the quit: the agent thread takes no more work and ends after the scan or clean-up in
    // hand. True once it has ended (or never ran), false when `deadline` passed first; it may then
    // be asked again.
    bool stopAgentThread(QDeadlineTimer deadline);
    // Whether the agent thread was ever started.
    bool agentThreadStarted() const { return m_agentThread != nullptr; }
    QThread* agentThread() const { return m_agentThread; }

    // The refresh timer's action. Public so that tests drive ticks without waiting.
    void timerFired();
    // One system refresh, the tick's own work; public for the tick benchmark.
    void refreshSystem(bool includeSlowMetrics);

    // The seconds between ticks for a stored "settings.refreshInterval": the default 2 s for
    // anything that is not a finite number of at most an hour, and never under 1 s.
    static double refreshIntervalSeconds(const QVariant& stored);
    // 0 for anything not finite or not above 0, 1 above 1.
    static double clampFraction(double value);
    static void append(double value, QList<double>& history);
    static QString batteryStateDescription(const Battery& battery);
    // How long the clean-up's finish still waits: what is left of `minimum` since `start`.
    static std::chrono::nanoseconds cleanupFinishDelay(std::chrono::nanoseconds start, std::chrono::nanoseconds now,
                                                       std::chrono::milliseconds minimum);

Q_SIGNALS:
    void systemChanged();
    void agentsChanged();
    void detectedAgentProvidersChanged();
    void cpuHistoryChanged();
    void memoryHistoryChanged();
    void networkHistoryChanged();
    void isRefreshingAgentsChanged();
    void isCleaningMemoryChanged();
    void memoryCleanupMessageChanged();

private:
    enum class ScanRequest { explicitly, byTimer };

    void persistSnapshot(bool forceWidgetReload);
    // The settings held locked by another program at start have been read at last.
    void settingsReadAfterLock();
    void requestAgentScan(ScanRequest request);
    void finishScan(AgentUsageSnapshot result);
    void cleanupWorkDone(std::uint64_t bytesReleased);
    void finishCleanup(std::uint64_t bytesReleased);
    void runOnAgentThread(std::function<void()> work);
    void setRefreshingAgents(bool value);
    void setCleaningMemory(bool value);
    void setMemoryCleanupMessage(std::optional<QString> message);
    bool batteryNeededBetweenSlowTicks() const;
    bool agentScanDue() const;

    Samplers m_samplers;
    const Clock& m_clock;
    UserDefaults& m_defaults;
    UserDefaults* m_groupSuite;
    std::unique_ptr<AgentScanner> m_scanner;
    std::shared_ptr<AgentSourceResolver> m_agentSources;
    std::function<std::uint64_t()> m_releaseMemory;
    std::function<void()> m_reloadWidgets;
    std::chrono::milliseconds m_cleanupMinimumDuration;
    const UserCalendar m_calendar;

    SystemSnapshot m_system;
    AgentUsageSnapshot m_agents = AgentUsageSnapshot::empty();
    QList<AgentLogProvider> m_detectedAgentProviders;
    QList<double> m_cpuHistory;
    QList<double> m_memoryHistory;
    QList<double> m_networkHistory;
    bool m_isRefreshingAgents = false;
    bool m_isCleaningMemory = false;
    std::optional<QString> m_memoryCleanupMessage;

    QThread* m_agentThread = nullptr;
    QObject* m_agentWorker = nullptr;
    bool m_agentRefreshPending = false;
    QTimer* m_timer = nullptr;
    std::int64_t m_tick = 0;
    // Monotonic times; none is the distant past.
    std::optional<std::chrono::nanoseconds> m_lastAgentRefresh;
    std::optional<std::chrono::nanoseconds> m_lastWidgetReload;
    std::chrono::nanoseconds m_cleanupStart{0};
};
