// The agent half of the monitor store: scans and the memory clean-up on the agent thread.

#include "Store/MonitorStore.h"

#include "Core/AppLanguage.h"
#include "Core/L10n.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "Platform/ThreadHandOff.h"
#include "Samplers/ByteCountFormatter.h"

#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>

void MonitorStore::refreshAgents()
{
    requestAgentScan(ScanRequest::explicitly);
}

void MonitorStore::requestAgentScan(ScanRequest request)
{
    if (m_isRefreshingAgents || m_isCleaningMemory) {
        // A scan that outlasts the timer's interval would otherwise meet the timer's request
        // every time, have its result dropped and start again, and never publish anything: the
        // running scan already is the one the timer asks for.
        if (request == ScanRequest::explicitly || !m_isRefreshingAgents)
            m_agentRefreshPending = true;
        return;
    }

    QList<AgentLogProvider> detected = m_agentSources ? m_agentSources->detectedProviders() : QList<AgentLogProvider>{};
    if (detected != m_detectedAgentProviders) {
        m_detectedAgentProviders = std::move(detected);
        Q_EMIT detectedAgentProvidersChanged();
    }
    m_lastAgentRefresh = m_clock.monotonic();

    if (!m_defaults.boolValue(SettingsKeys::tokenMonitoringEnabled)) {
        AgentUsageSnapshot disabled;
        disabled.lastUpdated = m_clock.now();
        disabled.scanStatus = AgentScanStatus::monitoringDisabled();
        m_agents = std::move(disabled);
        Q_EMIT agentsChanged();
        persistSnapshot(false);
        return;
    }

    setRefreshingAgents(true);

    // Locations are resolved here, on the main thread; the work item gets its own copy.
    QList<AgentLogSource> sources;
    for (const AgentLogProvider provider : std::as_const(m_detectedAgentProviders)) {
        if (!m_defaults.boolValue(provider.monitoringSettingsKey()))
            continue;
        sources.append(AgentLogSource{provider, m_agentSources->location(provider)});
    }
    const QDateTime now = m_clock.now();
    AgentScanner* scanner = m_scanner.get();
    runOnAgentThread([this, scanner, sources = std::move(sources), now] {
        AgentUsageSnapshot result = scanner->collect(sources, now);
        queueOnThread(this, [this, result = std::move(result)]() mutable { finishScan(std::move(result)); });
    });
}

void MonitorStore::finishScan(AgentUsageSnapshot result)
{
    setRefreshingAgents(false);
    if (m_agentRefreshPending) {
        // The deferred request asked for a newer scan; this result is already stale.
        m_agentRefreshPending = false;
        requestAgentScan(ScanRequest::explicitly);
        return;
    }
    m_agents = std::move(result);
    Q_EMIT agentsChanged();
    persistSnapshot(true);
}

void MonitorStore::cleanMemory()
{
    if (m_isCleaningMemory)
        return;
    setCleaningMemory(true);
    m_cleanupStart = m_clock.monotonic();
    setMemoryCleanupMessage(std::nullopt);

    AgentScanner* scanner = m_scanner.get();
    std::function<std::uint64_t()> release = m_releaseMemory;
    runOnAgentThread([this, scanner, release] {
        scanner->clearCaches();
        const std::uint64_t released = release ? release() : 0;
        queueOnThread(this, [this, released] { cleanupWorkDone(released); });
    });
}

std::chrono::nanoseconds MonitorStore::cleanupFinishDelay(std::chrono::nanoseconds start, std::chrono::nanoseconds now,
                                                          std::chrono::milliseconds minimum)
{
    return std::max(std::chrono::nanoseconds(0), start + minimum - now);
}

void MonitorStore::cleanupWorkDone(std::uint64_t bytesReleased)
{
    // The delay is measured here rather than on the agent thread so that the clock is only ever
    // read on the main thread; the hop between the two is negligible beside 2.8 s.
    const auto delay = cleanupFinishDelay(m_cleanupStart, m_clock.monotonic(), m_cleanupMinimumDuration);
    if (delay <= std::chrono::nanoseconds(0)) {
        finishCleanup(bytesReleased);
        return;
    }
    QTimer::singleShot(std::chrono::ceil<std::chrono::milliseconds>(delay), this,
                       [this, bytesReleased] { finishCleanup(bytesReleased); });
}

void MonitorStore::finishCleanup(std::uint64_t bytesReleased)
{
    setCleaningMemory(false);
    if (bytesReleased >= 1) {
        const auto count = std::int64_t(std::min<std::uint64_t>(bytesReleased, std::uint64_t(INT64_MAX)));
        // The amount goes into a sentence of the interface language, in that language's locale.
        const QString amount = ByteCountFormatter::format(count, ByteCountFormatter::Style::Memory,
                                                          ByteCountFormatter::AllUnits, AppLanguage::selected().locale());
        setMemoryCleanupMessage(L10n::format(QStringLiteral("已释放 %@ 本应用内存"), amount));
    } else {
        setMemoryCleanupMessage(L10n::string(QStringLiteral("本应用缓存已清理，暂无额外内存可释放")));
    }
    refreshSystem(false);
    m_lastAgentRefresh = m_clock.monotonic();
    if (m_agentRefreshPending) {
        m_agentRefreshPending = false;
        requestAgentScan(ScanRequest::explicitly);
    }
}

void MonitorStore::runOnAgentThread(std::function<void()> work)
{
    if (!m_agentThread) {
        m_agentThread = new QThread;
        m_agentThread->setObjectName(QStringLiteral("com.qvr.Morrowdial.agent-usage"));
        m_agentWorker = new QObject;
        m_agentWorker->moveToThread(m_agentThread);
        m_agentThread->start(QThread::LowPriority);
    }
    queueOnThread(m_agentWorker, std::move(work));
}

bool MonitorStore::stopAgentThread(QDeadlineTimer deadline)
{
    if (!m_agentThread)
        return true;
    // The work items still queued are dropped with the thread's event loop.
    m_agentThread->quit();
    return m_agentThread->wait(deadline);
}

void MonitorStore::setRefreshingAgents(bool value)
{
    if (m_isRefreshingAgents == value)
        return;
    m_isRefreshingAgents = value;
    Q_EMIT isRefreshingAgentsChanged();
}

void MonitorStore::setCleaningMemory(bool value)
{
    if (m_isCleaningMemory == value)
        return;
    m_isCleaningMemory = value;
    Q_EMIT isCleaningMemoryChanged();
}

void MonitorStore::setMemoryCleanupMessage(std::optional<QString> message)
{
    if (m_memoryCleanupMessage == message)
        return;
    m_memoryCleanupMessage = std::move(message);
    Q_EMIT memoryCleanupMessageChanged();
}
