#include "Store/MonitorStore.h"

#include "AgentUsage/AgentLogAccessManager.h"
#include "AgentUsage/AgentUsageCollector.h"

#include "Core/DashboardLayoutStorage.h"
#include "Core/L10n.h"
#include "Core/MenuBarStyle.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "Core/WidgetCenter.h"
#include "Core/WidgetSharedSnapshot.h"
#include "Platform/MemoryRelief.h"
#include "Samplers/BatteryInfo.h"
#include "Samplers/CpuInfo.h"
#include "Samplers/DiskInfo.h"
#include "Samplers/FanInfo.h"
#include "Samplers/MemoryInfo.h"
#include "Samplers/NetworkInfo.h"
#include "Samplers/ThermalInfo.h"

#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// A hand-edited interval beyond this is a mistake, not a wish: QTimer would overflow long
// before a double does.
constexpr double longestRefreshInterval = 3600.0;

template <typename T>
std::optional<qint64> widened(const std::optional<T>& value)
{
    if (!value)
        return std::nullopt;
    return qint64(*value);
}

} // namespace

MonitorStore::Samplers MonitorStore::Samplers::shared()
{
    return Samplers{CpuInfo::shared(),     MemoryInfo::shared(), NetworkInfo::shared(), DiskInfo::shared(),
                    BatteryInfo::shared(), FanInfo::shared(),    ThermalInfo::shared()};
}

MonitorStore::Services MonitorStore::sharedServices()
{
    const UserCalendar calendar = UserCalendar::current();
    return Services{
        .samplers = Samplers::shared(),
        .clock = Clock::system(),
        .defaults = UserDefaults::standard(),
        .groupSuite = UserDefaults::suite(SettingsKeys::sharedSuiteName),
        // The collector reads each agent only while its stored grant still names the folder.
        .scanner = std::make_unique<CollectorAgentScanner>(std::make_unique<AgentUsageCollector>(
            calendar, makeAgentUsageAdapters(), AgentLogAccessManager::shared().folderAccessGate())),
        .agentSources = std::make_shared<AccessManagerAgentResolver>(),
        .releaseMemory = &MemoryRelief::releaseUnusedMemory,
        .reloadWidgets = [] { WidgetCenter::reloadAllTimelines(); },
        .calendar = calendar,
    };
}

MonitorStore& MonitorStore::shared()
{
    // Lives for the whole process, as the views hold on to it.
    static MonitorStore* const store = new MonitorStore(sharedServices());
    return *store;
}

MonitorStore::MonitorStore(Services services, QObject* parent)
    : QObject(parent)
    , m_samplers(services.samplers)
    , m_clock(services.clock)
    , m_defaults(services.defaults)
    , m_groupSuite(services.groupSuite)
    , m_scanner(std::move(services.scanner))
    , m_agentSources(std::move(services.agentSources))
    , m_releaseMemory(std::move(services.releaseMemory))
    , m_reloadWidgets(std::move(services.reloadWidgets))
    , m_cleanupMinimumDuration(services.cleanupMinimumDuration)
    , m_calendar(services.calendar)
    , m_cpuHistory(historyLength, 0.0)
    , m_memoryHistory(historyLength, 0.0)
    , m_networkHistory(historyLength, 0.0)
{
    DashboardLayoutStorage::migrateLegacyQuickStatus(m_defaults);
    m_defaults.registerDefaults(SettingsKeys::registeredDefaults());
    connect(&m_defaults, &UserDefaults::waitingForLockChanged, this, [this] {
        if (!m_defaults.isWaitingForLock())
            settingsReadAfterLock();
    });
    if (m_groupSuite) {
        // The record kept while the suite was locked has just been written: the widgets show it.
        connect(m_groupSuite, &UserDefaults::waitingForLockChanged, this, [this] {
            if (!m_groupSuite->isWaitingForLock() && isStarted())
                persistSnapshot(true);
        });
    }
}

void MonitorStore::settingsReadAfterLock()
{
    DashboardLayoutStorage::migrateLegacyQuickStatus(m_defaults);
    if (!isStarted())
        return;
    // The interval is read when the store starts, the grants and agent switches when a scan
    // starts: both are taken up now rather than at the next scan, 30 s away.
    stop();
    start();
}

MonitorStore::~MonitorStore()
{
    if (m_agentThread) {
        // Lets the work in hand finish; what it posts back is dropped with this object.
        m_agentThread->quit();
        m_agentThread->wait();
        delete m_agentWorker;
        delete m_agentThread;
    }
}

double MonitorStore::refreshIntervalSeconds(const QVariant& stored)
{
    double seconds = SettingsKeys::defaultRefreshInterval;
    bool isNumber = false;
    switch (stored.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        isNumber = true;
        break;
    default:
        break;
    }
    if (isNumber) {
        const double value = stored.toDouble();
        if (std::isfinite(value) && value <= longestRefreshInterval)
            seconds = value;
    }
    return std::max(seconds, 1.0);
}

double MonitorStore::clampFraction(double value)
{
    if (!std::isfinite(value) || value <= 0)
        return 0;
    return value > 1 ? 1 : value;
}

void MonitorStore::append(double value, QList<double>& history)
{
    history.append(clampFraction(value));
    if (history.size() > historyLength)
        history.remove(0, history.size() - historyLength);
}

QString MonitorStore::batteryStateDescription(const Battery& battery)
{
    if (battery.isCharging.value_or(false))
        return L10n::string(QStringLiteral("充电中"));
    if (battery.acPowered.value_or(false))
        return L10n::string(QStringLiteral("已接通电源"));
    return L10n::string(QStringLiteral("使用电池"));
}

std::optional<std::chrono::milliseconds> MonitorStore::timerInterval() const
{
    if (!m_timer)
        return std::nullopt;
    return m_timer->intervalAsDuration();
}

void MonitorStore::start()
{
    if (m_timer)
        return;
    refreshSystem(true);
    refreshAgents();
    const double seconds = refreshIntervalSeconds(m_defaults.value(SettingsKeys::refreshInterval));
    m_timer = new QTimer(this);
    m_timer->setInterval(std::chrono::milliseconds(std::llround(seconds * 1000.0)));
    connect(m_timer, &QTimer::timeout, this, &MonitorStore::timerFired);
    m_timer->start();
}

void MonitorStore::stop()
{
    delete m_timer;
    m_timer = nullptr;
}

void MonitorStore::refreshAll()
{
    refreshSystem(true);
    refreshAgents();
}

void MonitorStore::timerFired()
{
    ++m_tick;
    refreshSystem(m_tick % slowTickPeriod == 0);
    if (agentScanDue())
        requestAgentScan(ScanRequest::byTimer);
}

bool MonitorStore::agentScanDue() const
{
    return !m_lastAgentRefresh || m_clock.monotonic() - *m_lastAgentRefresh >= agentScanInterval;
}

bool MonitorStore::batteryNeededBetweenSlowTicks() const
{
    // Read as the tray draws it: a stored text that names no style shows the system trio, battery
    // included.
    return MenuBarStyles::stored(&m_defaults) == MenuBarStyle::systemTrio
        || DashboardLayoutStorage::hasConnectionOrAudioCards(m_defaults);
}

void MonitorStore::refreshSystem(bool includeSlowMetrics)
{
    m_samplers.cpu.update();
    m_samplers.memory.update();
    const NetworkSample network = m_samplers.network.sample();

    SystemSnapshot s = m_system;
    s.cpuUsage = clampFraction(m_samplers.cpu.percentage() / 100.0);
    s.cpuUser = m_samplers.cpu.user();
    s.cpuSystem = m_samplers.cpu.system();

    s.memoryUsage = clampFraction(m_samplers.memory.percentage() / 100.0);
    s.memoryApp = m_samplers.memory.app();
    s.memoryWired = m_samplers.memory.wired();
    s.memoryCompressed = m_samplers.memory.compressed();

    s.uploadSpeed = network.uploadDescription;
    s.downloadSpeed = network.downloadDescription;
    s.uploadBytesPerSecond = network.upload;
    s.downloadBytesPerSecond = network.download;
    s.networkIP = network.ipAddress.value_or(QStringLiteral("—"));

    if (includeSlowMetrics || s.diskTotal == QStringLiteral("—")) {
        m_samplers.disk.update();
        s.diskUsage = clampFraction(m_samplers.disk.percentage() / 100.0);
        s.diskUsed = m_samplers.disk.used();
        s.diskFree = m_samplers.disk.free();
        s.diskTotal = m_samplers.disk.total();

        if (const auto b = m_samplers.battery.getInternalBattery(true)) {
            const auto charge = b->charge();
            s.batteryLevel = charge ? std::optional<double>(clampFraction(*charge / 100.0)) : std::nullopt;
            s.batteryTime = b->timeLeft();
            s.batteryCycles = b->cycleCount ? QString::number(*b->cycleCount) : QStringLiteral("—");
            s.batteryTemperature = b->temperature ? L10n::fill(QStringLiteral("%.1f °C"), *b->temperature)
                                                  : QStringLiteral("—");
            s.batteryState = batteryStateDescription(*b);
            s.batteryIsCharging = b->isCharging.value_or(false);
            s.batteryACPowered = b->acPowered.value_or(false);
            s.batteryFullChargeCapacity = widened(b->registryFullChargeCapacity);
            s.batteryDesignCapacity = widened(b->designCapacity);
            s.batteryHealth = b->capacityHealth();
        } else {
            s.batteryLevel.reset();
            s.batteryTime = L10n::string(QStringLiteral("台式 Mac"));
            s.batteryCycles = QStringLiteral("—");
            s.batteryTemperature = QStringLiteral("—");
            s.batteryState = QStringLiteral("—");
            s.batteryIsCharging = false;
            s.batteryACPowered = false;
            s.batteryFullChargeCapacity.reset();
            s.batteryDesignCapacity.reset();
            s.batteryHealth.reset();
        }

        m_samplers.fan.update();
        s.fanRPM = widened(m_samplers.fan.rpm());
        s.sensorTemperature = m_samplers.fan.temperature();
    }

    if (!includeSlowMetrics && batteryNeededBetweenSlowTicks()) {
        if (const auto b = m_samplers.battery.getInternalBattery(false)) {
            const auto charge = b->charge();
            s.batteryLevel = charge ? std::optional<double>(clampFraction(*charge / 100.0)) : std::nullopt;
            s.batteryTime = b->timeLeft();
            s.batteryState = batteryStateDescription(*b);
            s.batteryIsCharging = b->isCharging.value_or(false);
            s.batteryACPowered = b->acPowered.value_or(false);
        }
    }

    s.thermalState = ThermalInfo::text(m_samplers.thermal.read());

    s.updatedAt = m_clock.now();
    m_system = std::move(s);
    Q_EMIT systemChanged();

    append(m_system.cpuUsage, m_cpuHistory);
    Q_EMIT cpuHistoryChanged();
    append(m_system.memoryUsage, m_memoryHistory);
    Q_EMIT memoryHistoryChanged();
    append(std::min((m_system.uploadBytesPerSecond + m_system.downloadBytesPerSecond) / fullNetworkLoad, 1.0),
           m_networkHistory);
    Q_EMIT networkHistoryChanged();

    persistSnapshot(false);
}

void MonitorStore::persistSnapshot(bool forceWidgetReload)
{
    SharedSnapshotStore::save(m_system, m_agents, m_clock.now(), m_calendar, m_groupSuite);
    const auto now = m_clock.monotonic();
    if (!forceWidgetReload && m_lastWidgetReload && now - *m_lastWidgetReload <= widgetReloadInterval)
        return;
    m_lastWidgetReload = now;
    if (m_reloadWidgets)
        m_reloadWidgets();
}
