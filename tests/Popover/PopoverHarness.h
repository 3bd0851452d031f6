#pragma once

#include "Store/StoreHarness.h"

#include "MenuBar/AppUpdateChecker.h"
#include "MenuBar/MenuBarPopoverView.h"
#include "QuickStatus/QuickStatusMonitor.h"
#include "support/LoopbackHttpServer.h"

#include <QUrl>

#include <memory>
#include <mutex>

// A scanner that hands the store whatever agent state the test set last.
class FixedScanner final : public AgentScanner {
public:
    struct Shared {
        std::mutex mutex;
        AgentUsageSnapshot next = AgentUsageSnapshot::empty();
        int scans = 0;
    };

    explicit FixedScanner(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}

    AgentUsageSnapshot collect(const QList<AgentLogSource>&, const QDateTime&) override
    {
        std::lock_guard lock(m_shared->mutex);
        ++m_shared->scans;
        return m_shared->next;
    }
    void clearCaches() override {}

private:
    std::shared_ptr<Shared> m_shared;
};

// A store over a fixture laptop whose agent scans return the test's snapshot, a quick-status
// monitor without sources, and the popover over both with a manual clock.
class PopoverHarness {
public:
    PopoverHarness()
    {
        store.scannerOverride = std::make_unique<FixedScanner>(agentState);
        store.make();
    }

    MonitorStore& monitorStore() { return *store.store; }
    ManualClock& clock() { return store.clock; }

    MenuBarPopoverView& makeView()
    {
        view = std::make_unique<MenuBarPopoverView>(monitorStore(), quickStatus, nullptr,
                                                    MenuBarPopoverServices{
                                                        .clock = &store.clock,
                                                        .codexFolderConnected = [this] { return codexConnected; },
                                                        .updateChecker = &checker,
                                                    });
        return *view;
    }

    int scans()
    {
        std::lock_guard lock(agentState->mutex);
        return agentState->scans;
    }

    // Makes the store publish `agents` through one scan and waits for it.
    bool publish(const AgentUsageSnapshot& agents)
    {
        {
            std::lock_guard lock(agentState->mutex);
            agentState->next = agents;
        }
        // A scan already under way would publish the old state; wait for it to end first.
        if (!waitFor([this] { return !monitorStore().isRefreshingAgents(); }))
            return false;
        monitorStore().refreshAgents();
        return waitFor([this, &agents] { return !monitorStore().isRefreshingAgents() && monitorStore().agents() == agents; });
    }

    StoreHarness store;
    std::shared_ptr<FixedScanner::Shared> agentState = std::make_shared<FixedScanner::Shared>();
    // The update check asks this server only.
    LoopbackHttpServer updateServer;
    AppUpdateChecker checker{updateServer.url(QStringLiteral("/updates/stable.json")), QStringLiteral("127.0.0.1")};
    QuickStatusMonitor quickStatus{QuickStatusSources{}};
    bool codexConnected = true;
    std::unique_ptr<MenuBarPopoverView> view;
};
