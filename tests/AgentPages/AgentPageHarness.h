#pragma once

#include "AgentUsage/AgentLogAccessManager.h"
#include "Store/AgentScanner.h"
#include "Core/L10n.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "Dashboard/AgentUsagePage.h"
#include "Folders/FakeFolderPicker.h"
#include "Store/StoreHarness.h"

#include <QDir>
#include <QFile>

#include <memory>
#include <condition_variable>
#include <mutex>

// A scanner that hands back whatever snapshot the test put in, and counts the scans.
class CannedScanner final : public AgentScanner {
public:
    struct Shared {
        std::mutex mutex;
        std::condition_variable released;
        AgentUsageSnapshot result = AgentUsageSnapshot::empty();
        int scans = 0;
        // While set, scans wait: the store stays in its refreshing state.
        bool hold = false;
    };

    explicit CannedScanner(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}

    AgentUsageSnapshot collect(const QList<AgentLogSource>&, const QDateTime&) override
    {
        std::unique_lock lock(m_shared->mutex);
        ++m_shared->scans;
        m_shared->released.wait(lock, [this] { return !m_shared->hold; });
        return m_shared->result;
    }
    void clearCaches() override {}

private:
    std::shared_ptr<Shared> m_shared;
};

// A store whose detected agents and scan results the test chooses, a folder-access manager over
// the temporary home with a picker the test answers, and the interface in Chinese.
class AgentPageHarness {
public:
    AgentPageHarness()
    {
        UserDefaults::standard().setString(SettingsKeys::appLanguage, QStringLiteral("zh-Hans"));
        stores.scannerOverride = std::make_unique<CannedScanner>(scan);
        stores.make();
        manager = std::make_unique<AgentLogAccessManager>(nullptr, home());
        manager->setFolderPicker(picker);
    }

    ~AgentPageHarness() { holdScans(false); }

    QString home() const { return stores.home.home(); }

    void holdScans(bool hold)
    {
        std::lock_guard lock(scan->mutex);
        scan->hold = hold;
        scan->released.notify_all();
    }
    MonitorStore& store() { return *stores.store; }

    // Publishes the detected list and, once its scan ends, `result`.
    void publish(const QList<AgentLogProvider>& detected, const AgentUsageSnapshot& result)
    {
        {
            std::lock_guard lock(scan->mutex);
            scan->result = result;
        }
        stores.agentSources->detected = detected;
        const int before = scans();
        store().refreshAgents();
        waitFor([&] { return scans() > before && !store().isRefreshingAgents(); });
    }

    // A scan that found Codex and Claude Code (on by default, not connected, with usage today)
    // and OpenCode (off by default).
    void publishTwoOnAndOneOff();

    int scans()
    {
        std::lock_guard lock(scan->mutex);
        return scan->scans;
    }

    // The agent's usual folder made in the home, with the subfolder its readers need.
    QString makeFolder(AgentLogProvider provider) const
    {
        const QString folder = home() + provider.expectedFolder().mid(1);
        switch (provider.value()) {
        case AgentLogProvider::codex:
        case AgentLogProvider::pi:
            QDir().mkpath(folder + QStringLiteral("/sessions"));
            break;
        case AgentLogProvider::claude:
        case AgentLogProvider::workBuddy:
            QDir().mkpath(folder + QStringLiteral("/projects"));
            break;
        case AgentLogProvider::qwenOffice:
            QDir().mkpath(folder + QStringLiteral("/logs/sessions"));
            break;
        case AgentLogProvider::openclaw:
            QDir().mkpath(folder + QStringLiteral("/agents"));
            break;
        case AgentLogProvider::opencode:
            QDir().mkpath(folder + QStringLiteral("/storage/message"));
            break;
        case AgentLogProvider::hermes: {
            QDir().mkpath(folder);
            QFile database(folder + QStringLiteral("/state.db"));
            database.open(QIODevice::WriteOnly);
            break;
        }
        }
        return folder;
    }

    // Connects the agent's folder as an earlier run would have.
    void grant(AgentLogProvider provider)
    {
        const QString folder = makeFolder(provider);
        bool done = false;
        manager->requestAccess(provider, std::nullopt, nullptr, [&done](auto) { done = true; });
        picker->answer(folder);
        waitFor([&] { return done; });
    }

    AgentUsagePageContext context() { return {.accessManager = manager.get(), .clock = &stores.clock, .homeDirectory = home()}; }

    StoreHarness stores;
    std::shared_ptr<CannedScanner::Shared> scan = std::make_shared<CannedScanner::Shared>();
    std::shared_ptr<FakeFolderPicker> picker = std::make_shared<FakeFolderPicker>();
    std::unique_ptr<AgentLogAccessManager> manager;
};

inline AgentProviderUsage providerUsage(AgentLogProvider provider, std::int64_t todayTokens, std::int64_t monthTokens)
{
    AgentProviderUsage usage;
    usage.id = provider.id();
    usage.name = provider.title();
    usage.symbol = provider.symbol();
    usage.isDetected = true;
    usage.todayMetrics = {.totalTokens = todayTokens, .inputTokens = todayTokens / 2, .outputTokens = todayTokens / 4,
                          .cachedTokens = todayTokens / 4, .sessionCount = 3};
    usage.weekMetrics = {.totalTokens = monthTokens / 3, .sessionCount = 9};
    usage.monthMetrics = {.totalTokens = monthTokens, .sessionCount = 20};
    return usage;
}

inline void AgentPageHarness::publishTwoOnAndOneOff()
{
    AgentUsageSnapshot scanned;
    scanned.providers = {providerUsage(AgentLogProvider::codex, 2'000, 9'000), providerUsage(AgentLogProvider::claude, 1'000, 4'000)};
    scanned.todayMetrics.totalTokens = 3'000;
    publish({AgentLogProvider::codex, AgentLogProvider::claude, AgentLogProvider::opencode}, scanned);
}
