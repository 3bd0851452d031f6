#pragma once

#include "AgentUsage/AgentLogAccessManager.h"
#include "Core/UserDefaults.h"
#include "Folders/FolderHome.h"
#include "MenuBar/AppUpdateChecker.h"
#include "MenuBar/CompactIconSettings.h"
#include "QuickStatus/QuickStatusMonitor.h"
#include "Settings/GeneralSettingsPage.h"
#include "Settings/SettingsView.h"
#include "Store/StoreHarness.h"
#include "support/LoopbackHttpServer.h"
#include "support/WaitFor.h"

#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

// A settings window as the program builds it, over a store of a fixture machine.
struct SettingsWindowHarness {
    SettingsWindowHarness()
    {
        harness.make();
        services.makeIconPanel = [this] { return new CompactIconSettings(*harness.store, quickStatus); };
        services.makeUpdateButton = [this] { return new CheckForUpdatesButton(nullptr, &checker); };
        services.setTaskbarVisible = [](bool) { return true; };
        services.launchAtLoginEnabled = [] { return false; };
        services.setLaunchAtLogin = [](bool, QString*) { return true; };
    }

    // Shows the window `height` high, active, on the general page.
    SettingsView& open(int height)
    {
        view = std::make_unique<SettingsView>(services);
        view->resize(900, height);
        view->show();
        view->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
        settle();
        return *view;
    }

    // Codex, with its folder connected, and Claude Code found, the agents page over `access`.
    void findAgents(AgentLogAccessManager& access)
    {
        const QString codexFolder = harness.home.home() + QStringLiteral("/.codex");
        ASSERT_TRUE(QDir().mkpath(codexFolder + QStringLiteral("/sessions")));
        FolderHome::storeGrant(AgentLogProvider::codex, codexFolder);
        services.agentAccess = &access;
        services.store = harness.store.get();
        harness.agentSources->detected = {AgentLogProvider::codex, AgentLogProvider::claude};
        harness.store->refreshAgents();
        ASSERT_TRUE(waitFor([&] { return !harness.store->isRefreshingAgents(); }));
    }

    // As findAgents(), and OpenCode found and on too: two agents to connect.
    void findAgentsTwoToConnect(AgentLogAccessManager& access)
    {
        ASSERT_NO_FATAL_FAILURE(findAgents(access));
        harness.agentSources->detected.append(AgentLogProvider::opencode);
        UserDefaults::standard().setBool(AgentLogProvider(AgentLogProvider::opencode).monitoringSettingsKey(), true);
        harness.store->refreshAgents();
        ASSERT_TRUE(waitFor([&] { return !harness.store->isRefreshingAgents(); }));
    }

    GeneralSettingsPage* page() const { return qobject_cast<GeneralSettingsPage*>(view->currentPage()); }

    StoreHarness harness;
    QuickStatusMonitor quickStatus{QuickStatusSources{}};
    LoopbackHttpServer updateServer;
    AppUpdateChecker checker{updateServer.url(QStringLiteral("/updates/stable.json")), QStringLiteral("127.0.0.1")};
    SettingsServices services;
    std::unique_ptr<SettingsView> view;
};

