#include "StoreHarness.h"

#include "AgentUsage/AgentLogFixtures.h"
#include "AgentUsage/AgentUsageCollector.h"
#include "Core/L10n.h"
#include "support/ForeignLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Records the order in which the store announces its changes.
struct SignalLog {
    QStringList events;
    void watch(MonitorStore& store)
    {
        QObject::connect(&store, &MonitorStore::isRefreshingAgentsChanged, [this, &store] {
            events << (store.isRefreshingAgents() ? QStringLiteral("scan started") : QStringLiteral("scan ended"));
        });
        QObject::connect(&store, &MonitorStore::agentsChanged, [this, &store] {
            events << QStringLiteral("agents %1").arg(store.agents().todayTokens());
        });
        QObject::connect(&store, &MonitorStore::memoryCleanupMessageChanged, [this, &store] {
            events << (store.memoryCleanupMessage() ? QStringLiteral("message") : QStringLiteral("message cleared"));
        });
    }
};

} // namespace

TEST(MonitorStoreAgents, ThreeRequestsDuringAScanGiveExactlyOneMoreScan)
{
    StoreHarness h;
    h.hold();
    MonitorStore& store = h.make();
    SignalLog log;
    log.watch(store);

    store.refreshAgents();
    ASSERT_TRUE(store.isRefreshingAgents());
    ASSERT_TRUE(waitFor([&] { return h.scansStarted() == 1; }));
    store.refreshAgents();
    store.refreshAll();
    store.refreshAgents();

    h.permit();
    ASSERT_TRUE(waitFor([&] { return h.scansStarted() == 2; }));
    h.permit();
    ASSERT_TRUE(waitFor([&] { return !store.isRefreshingAgents(); }));
    settle();

    EXPECT_EQ(h.scansStarted(), 2);
    EXPECT_EQ(store.agents().todayTokens(), 2);
    EXPECT_EQ(log.events, (QStringList{QStringLiteral("scan started"), QStringLiteral("scan ended"),
                                       QStringLiteral("scan started"), QStringLiteral("scan ended"),
                                       QStringLiteral("agents 2")}));
    // The record carries the published scan.
    ASSERT_TRUE(h.record().has_value());
    EXPECT_EQ(h.record()->todayTokens, 2);
    EXPECT_EQ(h.record()->weekTokens, 20);
}

// At quit the agent thread takes no more work and ends after the scan in hand; the quit waits for
// it only until its deadline.
TEST(MonitorStoreAgents, AtQuitTheAgentThreadEndsAfterTheScanInHand)
{
    StoreHarness h;
    h.hold();
    MonitorStore& store = h.make();
    EXPECT_TRUE(store.stopAgentThread(QDeadlineTimer(0))) << "never started";

    store.refreshAgents();
    ASSERT_TRUE(waitFor([&] { return h.scansStarted() == 1; }));
    EXPECT_FALSE(store.stopAgentThread(QDeadlineTimer(50))) << "the scan in hand holds it";
    EXPECT_TRUE(store.agentThread()->isRunning());
    h.permit();
    EXPECT_TRUE(store.stopAgentThread(QDeadlineTimer(15000)));
    EXPECT_TRUE(store.agentThread()->isFinished());
    EXPECT_EQ(h.scansStarted(), 1);
}

TEST(MonitorStoreAgents, ScanRunsOnTheAgentThreadWithTheEnabledAgents)
{
    StoreHarness h;
    const AgentLogLocation codexFolder{QStringLiteral("/home/u/.codex"), QStringLiteral("/home/u/.codex/sessions")};
    h.agentSources->detected = {AgentLogProvider::codex, AgentLogProvider::claude, AgentLogProvider::pi};
    h.agentSources->locations.insert(int(AgentLogProvider::codex), codexFolder);
    UserDefaults::standard().setBool(AgentLogProvider(AgentLogProvider::pi).monitoringSettingsKey(), false);
    MonitorStore& store = h.make();
    int detectedSignals = 0;
    QObject::connect(&store, &MonitorStore::detectedAgentProvidersChanged, [&] { ++detectedSignals; });

    store.refreshAgents();
    ASSERT_TRUE(waitFor([&] { return !store.isRefreshingAgents(); }));

    EXPECT_EQ(store.detectedAgentProviders(), h.agentSources->detected);
    EXPECT_EQ(detectedSignals, 1);
    std::lock_guard lock(h.scanState->mutex);
    ASSERT_EQ(h.scanState->sources.size(), 1u);
    const QList<AgentLogSource>& sources = h.scanState->sources.front();
    ASSERT_EQ(sources.size(), 2);
    EXPECT_EQ(sources[0].provider, AgentLogProvider::codex);
    EXPECT_EQ(sources[0].location, codexFolder);
    // Switched on but not authorised: still passed, so that the collector can report it.
    EXPECT_EQ(sources[1].provider, AgentLogProvider::claude);
    EXPECT_FALSE(sources[1].location.has_value());
    EXPECT_EQ(h.scanState->threadNames.front(), QStringLiteral("com.qvr.Morrowdial.agent-usage"));
    EXPECT_FALSE(h.scanState->onMainThread.front());
}

TEST(MonitorStoreAgents, ScanWithNoAgentDetectedStillRuns)
{
    StoreHarness h;
    MonitorStore& store = h.make();
    store.refreshAgents();
    ASSERT_TRUE(waitFor([&] { return store.agents().todayTokens() == 1; }));
    std::lock_guard lock(h.scanState->mutex);
    ASSERT_EQ(h.scanState->sources.size(), 1u);
    EXPECT_TRUE(h.scanState->sources.front().isEmpty());
}

TEST(MonitorStoreAgents, ScanLongerThanThirtySecondsIsPublished)
{
    StoreHarness h;
    h.hold();
    MonitorStore& store = h.make();
    store.start();
    ASSERT_TRUE(waitFor([&] { return h.scansStarted() == 1; }));

    // The timer keeps asking while the scan runs 40 s; the running scan answers it.
    h.ticks(20, 2s);
    h.permit();
    ASSERT_TRUE(waitFor([&] { return !store.isRefreshingAgents(); }));
    settle();
    EXPECT_EQ(store.agents().todayTokens(), 1);
    EXPECT_EQ(h.scansStarted(), 1);

    // The next tick finds the last scan started 40 s ago and starts the next one at once.
    h.ticks(1, 2s);
    EXPECT_TRUE(store.isRefreshingAgents());
    ASSERT_TRUE(waitFor([&] { return h.scansStarted() == 2; }));
    h.permit();
    ASSERT_TRUE(waitFor([&] { return store.agents().todayTokens() == 2; }));
    store.stop();
}

TEST(MonitorStoreAgents, TimerAsksForAScanEveryThirtySeconds)
{
    StoreHarness h;
    MonitorStore& store = h.make();
    store.start();
    ASSERT_TRUE(waitFor([&] { return store.agents().todayTokens() == 1; }));
    h.ticks(14, 2s); // 28 s
    settle();
    EXPECT_EQ(h.scansStarted(), 1);
    h.ticks(1, 2s); // 30 s: due
    ASSERT_TRUE(waitFor([&] { return store.agents().todayTokens() == 2; }));
    store.stop();
}

TEST(MonitorStoreAgents, MonitoringSwitchedOffNeverTouchesTheAgentThread)
{
    StoreHarness h;
    h.agentSources->detected = {AgentLogProvider::codex};
    UserDefaults::standard().setBool(SettingsKeys::tokenMonitoringEnabled, false);
    MonitorStore& store = h.make();
    store.start();
    ASSERT_EQ(h.reloads, 1);

    h.ticks(40, 2s); // 80 s, so the timer asked twice more
    h.clock.advance(1s);
    store.refreshAgents();
    settle();

    EXPECT_FALSE(store.agentThreadStarted());
    EXPECT_EQ(h.scansStarted(), 0);
    EXPECT_FALSE(store.isRefreshingAgents());
    const AgentUsageSnapshot& agents = store.agents();
    EXPECT_EQ(agents.scanStatus, AgentScanStatus::monitoringDisabled());
    EXPECT_EQ(agents.todayMetrics, AgentTokenMetrics::zero());
    EXPECT_EQ(agents.monthMetrics, AgentTokenMetrics::zero());
    EXPECT_TRUE(agents.providers.isEmpty());
    EXPECT_FALSE(agents.primaryLimitUsed.has_value());
    EXPECT_EQ(agents.lastUpdated, h.clock.now());
    // Detection still runs, so the pages can list the agents.
    EXPECT_EQ(store.detectedAgentProviders(), h.agentSources->detected);
    // Written, but reloads only by the 60-second rule: the first, then at 62 s.
    ASSERT_TRUE(h.record().has_value());
    EXPECT_EQ(h.record()->updatedAt, h.clock.now());
    EXPECT_EQ(h.reloads, 2);
    store.stop();
}

TEST(MonitorStoreAgents, FinishedScanAlwaysReloadsTheWidgets)
{
    StoreHarness h;
    UserDefaults::standard().setBool(SettingsKeys::tokenMonitoringEnabled, false);
    MonitorStore& store = h.make();
    store.refreshAll();
    ASSERT_EQ(h.reloads, 1);
    UserDefaults::standard().setBool(SettingsKeys::tokenMonitoringEnabled, true);
    h.clock.advance(1s);
    store.refreshAgents();
    ASSERT_TRUE(waitFor([&] { return store.agents().todayTokens() == 1; }));
    EXPECT_EQ(h.reloads, 2);
}

TEST(MonitorStoreAgents, ScanAskedForDuringACleanupStartsAfterItsMessage)
{
    StoreHarness h;
    h.hold();
    MonitorStore& store = h.make();
    SignalLog log;
    log.watch(store);

    store.cleanMemory();
    ASSERT_TRUE(waitFor([&] { return h.cleanupsStarted() == 1; }));
    store.refreshAgents();
    EXPECT_FALSE(store.isRefreshingAgents());
    h.permit();
    ASSERT_TRUE(waitFor([&] { return h.scansStarted() == 1; }));
    h.permit();
    ASSERT_TRUE(waitFor([&] { return !store.isRefreshingAgents() && store.agents().todayTokens() == 1; }));

    EXPECT_EQ(log.events, (QStringList{QStringLiteral("message"), QStringLiteral("scan started"),
                                       QStringLiteral("scan ended"), QStringLiteral("agents 1")}));
}

TEST(MonitorStoreAgents, CleanupDuringAScanWaitsBehindItAndAScanAskedForThenWaitsForBoth)
{
    StoreHarness h;
    h.hold();
    MonitorStore& store = h.make();
    store.refreshAgents();
    ASSERT_TRUE(waitFor([&] { return h.scansStarted() == 1; }));
    store.cleanMemory();
    EXPECT_TRUE(store.isCleaningMemory());
    store.refreshAgents(); // remembered

    h.permit(); // the first scan ends: the pending scan meets the clean-up and waits again
    ASSERT_TRUE(waitFor([&] { return h.cleanupsStarted() == 1 && !store.isRefreshingAgents(); }));
    settle();
    EXPECT_EQ(h.scansStarted(), 1);
    EXPECT_EQ(store.agents().todayTokens(), 0); // the first result was dropped
    h.permit();
    ASSERT_TRUE(waitFor([&] { return h.scansStarted() == 2; }));
    h.permit();
    ASSERT_TRUE(waitFor([&] { return store.agents().todayTokens() == 2; }));

    std::lock_guard lock(h.scanState->mutex);
    EXPECT_EQ(h.scanState->calls, (std::vector<QString>{QStringLiteral("scan"), QStringLiteral("clean"),
                                                        QStringLiteral("scan")}));
}

TEST(MonitorStoreAgents, CleanupMessages)
{
    struct Case {
        std::uint64_t released;
        QString message;
    };
    const Case cases[] = {
        {3'145'728, L10n::format(QStringLiteral("已释放 %@ 本应用内存"), QStringLiteral("3 MB"))},
        {0, L10n::string(QStringLiteral("本应用缓存已清理，暂无额外内存可释放"))},
    };
    for (const Case& c : cases) {
        StoreHarness h;
        h.bytesToRelease = c.released;
        MonitorStore& store = h.make();
        store.cleanMemory();
        store.cleanMemory(); // ignored: one is running
        EXPECT_EQ(store.memoryCleanupMessage(), std::nullopt);
        ASSERT_TRUE(waitFor([&] { return !store.isCleaningMemory(); }));
        settle(50ms);
        EXPECT_EQ(h.releases.load(), 1);
        EXPECT_EQ(h.cleanupsStarted(), 1);
        EXPECT_EQ(store.memoryCleanupMessage(), c.message);
        // The finish refreshes the system figures, so the memory card shows the effect.
        EXPECT_EQ(store.system().updatedAt, h.clock.now());
    }
}

TEST(MonitorStoreAgents, CleanupPostponesTheTimedScan)
{
    StoreHarness h;
    MonitorStore& store = h.make();
    store.start();
    ASSERT_TRUE(waitFor([&] { return store.agents().todayTokens() == 1; }));
    h.ticks(10, 2s); // 20 s after the scan
    store.cleanMemory();
    ASSERT_TRUE(waitFor([&] { return !store.isCleaningMemory(); }));
    h.ticks(14, 2s); // 28 s after the clean-up, 48 s after the scan
    settle();
    EXPECT_EQ(h.scansStarted(), 1);
    h.ticks(1, 2s);
    ASSERT_TRUE(waitFor([&] { return h.scansStarted() == 2; }));
    store.stop();
}

TEST(MonitorStoreAgents, CleanupFinishDelay)
{
    using namespace std::chrono;
    struct Case {
        milliseconds workTook;
        milliseconds delay;
    };
    for (const Case c : {Case{500ms, 2300ms}, Case{0ms, 2800ms}, Case{2800ms, 0ms}, Case{4s, 0ms}}) {
        const nanoseconds start = 1000s;
        EXPECT_EQ(MonitorStore::cleanupFinishDelay(start, start + c.workTook, 2800ms), c.delay) << c.workTook.count();
    }
}

TEST(MonitorStoreAgents, CleanupMessageWaitsForTheMinimumUnlessTheWorkTookLonger)
{
    for (const bool slowWork : {true, false}) {
        SCOPED_TRACE(slowWork ? "work took 4 s" : "work took 0.5 s");
        StoreHarness h;
        h.cleanupMinimum = 2800ms;
        h.hold();
        MonitorStore& store = h.make();
        store.cleanMemory();
        ASSERT_TRUE(waitFor([&] { return h.cleanupsStarted() == 1; }));
        h.clock.advance(slowWork ? 4000ms : 500ms);
        h.permit();
        if (slowWork) {
            EXPECT_TRUE(waitFor([&] { return store.memoryCleanupMessage().has_value(); }, 1s));
        } else {
            settle(1s);
            EXPECT_TRUE(store.isCleaningMemory());
            EXPECT_FALSE(store.memoryCleanupMessage().has_value());
            EXPECT_TRUE(waitFor([&] { return store.memoryCleanupMessage().has_value(); }, 3s));
        }
        EXPECT_FALSE(store.isCleaningMemory());
    }
}

// The hand-off against the real collector: a Claude Code log in an authorised folder reaches
// the published snapshot and the widget record; the clean-up empties the collector's cache on
// the agent thread while the store keeps what it published.
TEST(MonitorStoreAgents, RealCollectorScanIsPublished)
{
    using namespace AgentLogFixtures;
    StoreHarness h;
    FixtureTree logs;
    logs.write(QStringLiteral(".claude/projects/-home-u-proj/sess-1.jsonl"),
               claudeLine("2026-03-18T01:00:00Z", {"10", "5", "100", "30"}, "\"req_A\"")
                   + claudeLine("2026-03-18T01:00:05Z", {"10", "5", "100", "40"}, "\"req_B\""));
    logs.touch(QStringLiteral(".claude/projects/-home-u-proj/sess-1.jsonl"), at("2026-03-18T09:20:00+08:00"));
    h.clock.setNow(at("2026-03-18T09:30:00+08:00"));
    h.agentSources->detected = {AgentLogProvider::claude};
    h.agentSources->locations.insert(int(AgentLogProvider::claude),
                                     AgentLogLocation{logs.path(QStringLiteral(".claude")),
                                                      logs.path(QStringLiteral(".claude/projects"))});
    h.scannerOverride = std::make_unique<CollectorAgentScanner>(
        std::make_unique<AgentUsageCollector>(shanghai(), AgentUsageAdapterList{}));
    MonitorStore& store = h.make();

    store.refreshAgents();
    ASSERT_TRUE(waitFor([&] { return !store.isRefreshingAgents(); }));
    EXPECT_EQ(store.agents().todayTokens(), 145 + 155);
    EXPECT_EQ(store.agents().lastUpdated, h.clock.now());
    ASSERT_TRUE(h.record().has_value());
    EXPECT_EQ(h.record()->todayTokens, 300);
    EXPECT_EQ(h.reloads, 1);

    store.cleanMemory();
    ASSERT_TRUE(waitFor([&] { return store.memoryCleanupMessage().has_value(); }));
    EXPECT_EQ(store.agents().todayTokens(), 300);
    // Read again from the file after the caches were emptied: the same totals.
    store.refreshAgents();
    ASSERT_TRUE(waitFor([&] { return !store.isRefreshingAgents(); }));
    EXPECT_EQ(store.agents().todayTokens(), 300);
    EXPECT_EQ(h.reloads, 2);
}

// The settings and the group suite held locked by another program at start, then let go after
// 4 s: the store ran on defaults meanwhile, and takes up what the files hold once they are read,
// without waiting for the next scan: the stored refresh interval and agent switches; the widget
// record kept while the suite was locked is in its file, beside what the file already held.
TEST(MonitorStoreAgents, SettingsLockedAtStartAreTakenUpOnceFree)
{
    StoreHarness h;
    const QString settings = UserDefaults::standard().filePath();
    const QString suite = UserDefaults::suite(SettingsKeys::sharedSuiteName)->filePath();
    const auto write = [](const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    ASSERT_TRUE(write(settings, R"({"settings.refreshInterval": 3600, "settings.agentTokens.codex": false,
                                    "settings.agentTokens.pi": true})"));
    ASSERT_TRUE(write(suite, R"({"settings.appLanguage": "en"})"));
    ForeignLock settingsLock(settings);
    ForeignLock suiteLock(suite);
    ASSERT_TRUE(settingsLock.isHeld() && suiteLock.isHeld());
    // The store's files are opened anew, under the locks.
    UserDefaults::resetSharedInstances();
    h.agentSources->detected = {AgentLogProvider::codex, AgentLogProvider::pi};
    MonitorStore& store = h.make();
    store.start();
    ASSERT_TRUE(UserDefaults::standard().isWaitingForLock());
    EXPECT_EQ(store.timerInterval(), std::chrono::milliseconds(2000)) << "the default while locked";
    ASSERT_TRUE(waitFor([&] { return h.scansStarted() == 1 && !store.isRefreshingAgents(); }));

    QTimer::singleShot(4s, [&] {
        settingsLock.release();
        suiteLock.release();
    });
    ASSERT_TRUE(waitFor([&] {
        return !UserDefaults::standard().isWaitingForLock() && !UserDefaults::suite(SettingsKeys::sharedSuiteName)->isWaitingForLock()
            && h.scansStarted() == 2 && !store.isRefreshingAgents();
    }, 20s));

    EXPECT_EQ(store.timerInterval(), std::chrono::milliseconds(3600 * 1000));
    {
        std::lock_guard lock(h.scanState->mutex);
        ASSERT_EQ(h.scanState->sources.size(), 2u);
        ASSERT_EQ(h.scanState->sources[0].size(), 1);
        EXPECT_EQ(h.scanState->sources[0][0].provider, AgentLogProvider::codex);
        ASSERT_EQ(h.scanState->sources[1].size(), 1);
        EXPECT_EQ(h.scanState->sources[1][0].provider, AgentLogProvider::pi);
    }
    QFile file(suite);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject onDisk = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(onDisk.value(SettingsKeys::sharedLanguageKey).toString(), QStringLiteral("en"));
    const QByteArray record = QByteArray::fromBase64(
        onDisk.value(SettingsKeys::sharedSnapshotKey).toObject().value(QStringLiteral("$data")).toString().toLatin1());
    const std::optional<WidgetSharedSnapshot> written = WidgetSharedSnapshot::decode(record);
    ASSERT_TRUE(written.has_value()) << record.constData();
    EXPECT_EQ(written->todayTokens, 2) << "the second scan's record";
}
