#include "QuickStatus/QuickStatusMonitor.h"

#include "FakeAudioPlatform.h"
#include "PrivatePulseServer.h"
#include "Platform/ThreadHandOff.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>
#include <limits>
#include <mutex>

namespace {

using Connection = QuickStatusSnapshot::Connection;
using P = AudioOutputPlatform::LevelProperty;

const QString kRefused = QStringLiteral("设备未接受更改，请在系统声音设置中重试。");

// Forwards to the test's fake and can hold reads or writes until the test lets them go, so that
// a test can act while a reading or a change is in flight.
class GatedAudio final : public AudioOutputPlatform {
public:
    struct Shared {
        FakeAudioPlatform fake;
        std::atomic<bool> holdReads{false};
        std::atomic<bool> holdWrites{false};
        QSemaphore entered;
        QSemaphore release;
        std::atomic<int> reads{0};
    };
    explicit GatedAudio(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}

    std::optional<std::vector<std::uint32_t>> deviceIDs() override
    {
        ++m_shared->reads;
        if (m_shared->holdReads)
            hold();
        return m_shared->fake.deviceIDs();
    }
    std::optional<std::uint32_t> outputStreamCount(std::uint32_t d) override { return m_shared->fake.outputStreamCount(d); }
    std::optional<QString> name(std::uint32_t d) override { return m_shared->fake.name(d); }
    std::optional<std::uint32_t> transport(std::uint32_t d) override { return m_shared->fake.transport(d); }
    std::optional<std::uint32_t> defaultOutputDevice() override { return m_shared->fake.defaultOutputDevice(); }
    bool setDefaultOutputDevice(std::uint32_t d) override { return m_shared->fake.setDefaultOutputDevice(d); }
    bool hasProperty(std::uint32_t d, LevelProperty p, std::uint32_t e) override { return m_shared->fake.hasProperty(d, p, e); }
    std::optional<float> level(std::uint32_t d, LevelProperty p, std::uint32_t e) override { return m_shared->fake.level(d, p, e); }
    std::optional<bool> isSettable(std::uint32_t d, LevelProperty p, std::uint32_t e) override { return m_shared->fake.isSettable(d, p, e); }
    bool setLevel(std::uint32_t d, LevelProperty p, std::uint32_t e, float v) override
    {
        if (m_shared->holdWrites)
            hold();
        return m_shared->fake.setLevel(d, p, e, v);
    }
    std::optional<std::array<std::uint32_t, 2>> preferredStereoChannels(std::uint32_t d) override { return m_shared->fake.preferredStereoChannels(d); }
    std::optional<std::uint32_t> mute(std::uint32_t d) override { return m_shared->fake.mute(d); }
    std::optional<bool> isMuteSettable(std::uint32_t d) override { return m_shared->fake.isMuteSettable(d); }
    bool setMute(std::uint32_t d, std::uint32_t v) override { return m_shared->fake.setMute(d, v); }

private:
    void hold()
    {
        m_shared->entered.release();
        m_shared->release.acquire();
    }
    std::shared_ptr<Shared> m_shared;
};

class FakeWifi final : public WifiClient {
public:
    struct Shared {
        std::mutex mutex;
        std::optional<WifiInterfaceReading> reading;
    };
    explicit FakeWifi(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}
    std::optional<WifiInterfaceReading> defaultInterface() override
    {
        std::lock_guard lock(m_shared->mutex);
        return m_shared->reading;
    }

private:
    std::shared_ptr<Shared> m_shared;
};

class FakePath final : public NetworkPathMonitor {
public:
    void start() override {}
    void cancel() override {}
};

struct Harness {
    std::shared_ptr<GatedAudio::Shared> audio = std::make_shared<GatedAudio::Shared>();
    std::shared_ptr<FakeWifi::Shared> wifi = std::make_shared<FakeWifi::Shared>();
    std::shared_ptr<std::atomic<FakePath*>> path = std::make_shared<std::atomic<FakePath*>>(nullptr);
    std::unique_ptr<QuickStatusMonitor> monitor;

    Harness()
    {
        // One stereo output with a main volume and a native balance, one more output.
        FakeAudioDevice speakers;
        speakers.name = "Speakers";
        speakers.transport = AudioTransport::builtIn;
        speakers.levels = {{{P::virtualMainVolume, 0}, 0.5f}, {{P::virtualMainBalance, 0}, 0.5f}};
        speakers.mute = 0;
        FakeAudioDevice headphones = speakers;
        headphones.name = "Headphones";
        audio->fake.ids = std::vector<std::uint32_t>{10, 11};
        audio->fake.devices[10] = speakers;
        audio->fake.devices[11] = headphones;
        audio->fake.defaultOutput = 10;

        QuickStatusSources sources;
        sources.audio = [shared = audio] { return std::make_unique<GatedAudio>(shared); };
        sources.wifi = [shared = wifi] { return std::make_unique<FakeWifi>(shared); };
        sources.path = [latest = path] {
            auto fake = std::make_unique<FakePath>();
            latest->store(fake.get());
            return fake;
        };
        monitor = std::make_unique<QuickStatusMonitor>(std::move(sources));
    }

    void start() { monitor->configure(QStringLiteral("systemTrio"), false); }
    void stop() { monitor->configure(QStringLiteral("metrics"), false); }

    bool settle()
    {
        return QTest::qWaitFor([this] { return !monitor->isReading() && !monitor->isChanging(); }, 5000);
    }

    // Sends a path update from the quick-status thread and returns once it is on its way to the
    // main thread (which has not seen it yet).
    void sendPath(const NetworkPath& update)
    {
        ASSERT_TRUE(QTest::qWaitFor([this] { return path->load() != nullptr; }, 5000));
        FakePath* fake = path->load();
        // Waited for through a promise rather than a blocking queued call, whose wait inside Qt
        // ThreadSanitizer cannot see.
        std::promise<void> sent;
        queueOnThread(fake, [fake, update, &sent] {
            Q_EMIT fake->pathUpdated(update);
            sent.set_value();
        });
        sent.get_future().wait();
    }
};

TEST(QuickStatusMonitorRule, ShouldRun)
{
    struct Case {
        std::optional<QString> style;
        bool cards;
        bool run;
    };
    const Case cases[] = {
        {std::nullopt, false, true},
        {QStringLiteral("systemTrio"), false, true},
        {QStringLiteral("metrics"), false, false},
        {QStringLiteral("resourceTrio"), false, false},
        {QStringLiteral("symbol"), false, false},
        {QStringLiteral("metrics"), true, true},
        {QStringLiteral("symbol"), true, true},
        // A text that names no style draws the systemTrio icon, which shows the quick status.
        {QStringLiteral("bogus"), false, true},
        {QStringLiteral("Metrics"), false, true},
        {QString(), false, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QuickStatusMonitor::shouldRun(c.style, c.cards), c.run) << c.style.value_or("<none>").toStdString();
}

TEST(QuickStatusMonitorRule, ClassifyPath)
{
    struct Case {
        NetworkPath path;
        Connection connection;
    };
    const Case cases[] = {
        {{.satisfied = false, .usesWifi = true}, Connection::offline},
        {{.satisfied = true, .usesWifi = true, .usesWiredEthernet = true}, Connection::wifi},
        {{.satisfied = true, .usesWiredEthernet = true}, Connection::ethernet},
        {{.satisfied = true}, Connection::other},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QuickStatusMonitor::classify(c.path), c.connection);
}

TEST(QuickStatusMonitor, StaysIdleUntilSomethingNeedsIt)
{
    Harness h;
    h.stop();
    EXPECT_FALSE(h.monitor->isActive());
    EXPECT_FALSE(h.monitor->isReading());
    EXPECT_EQ(h.monitor->snapshot(), QuickStatusSnapshot{});

    // An audio card appears: monitoring starts and reads at once.
    h.monitor->configure(QStringLiteral("metrics"), true);
    EXPECT_TRUE(h.monitor->isActive());
    EXPECT_TRUE(h.monitor->isReading());
    ASSERT_TRUE(h.settle());
    const auto& snapshot = h.monitor->snapshot();
    EXPECT_EQ(snapshot.output, (QuickAudioDevice{10, "Speakers", AudioTransport::builtIn}));
    EXPECT_EQ(snapshot.outputs.size(), 2);
    EXPECT_EQ(snapshot.volume, 0.5);
    EXPECT_EQ(snapshot.connection, Connection::checking);

    // Configuring again while running changes nothing.
    const int reads = h.audio->reads;
    h.monitor->configure(QStringLiteral("metrics"), true);
    EXPECT_FALSE(h.monitor->isReading());
    EXPECT_EQ(h.audio->reads, reads);
}

TEST(QuickStatusMonitor, DeactivationEmptiesTheSnapshotAndDropsTheReadingInFlight)
{
    Harness h;
    h.start();
    ASSERT_TRUE(h.settle());
    ASSERT_TRUE(h.monitor->snapshot().output);

    h.audio->holdReads = true;
    h.monitor->refresh();
    ASSERT_TRUE(h.audio->entered.tryAcquire(1, 5000));
    EXPECT_TRUE(h.monitor->isReading());

    h.stop();
    EXPECT_EQ(h.monitor->snapshot(), QuickStatusSnapshot{});
    h.audio->holdReads = false;
    h.audio->release.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !h.monitor->isReading(); }, 5000));
    EXPECT_EQ(h.monitor->snapshot(), QuickStatusSnapshot{});
}

TEST(QuickStatusMonitor, PathUpdatesSetTheConnectionAndStaleOnesAreDropped)
{
    Harness h;
    h.start();
    ASSERT_TRUE(h.settle());
    h.sendPath({.satisfied = true, .usesWifi = true});
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.monitor->snapshot().connection == Connection::wifi; }, 5000));
    // A reading leaves the connection alone.
    h.monitor->refresh();
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.monitor->snapshot().connection, Connection::wifi);

    // An update from before a deactivation and reactivation arrives late.
    h.sendPath({.satisfied = false});
    h.stop();
    h.start();
    ASSERT_TRUE(h.settle());
    QTest::qWait(50);
    EXPECT_EQ(h.monitor->snapshot().connection, Connection::checking);

    h.sendPath({.satisfied = true, .usesWiredEthernet = true});
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.monitor->snapshot().connection == Connection::ethernet; }, 5000));
}

TEST(QuickStatusMonitor, WifiReadingsCountOnlyWhenPlausible)
{
    struct Case {
        std::optional<WifiInterfaceReading> reading;
        std::optional<bool> powered;
        std::optional<int> rssi;
        std::optional<double> rate;
    };
    const Case cases[] = {
        {WifiInterfaceReading{true, -52, 866.7}, true, -52, 866.7},
        {WifiInterfaceReading{true, 0, 0.0}, true, std::nullopt, std::nullopt},
        {WifiInterfaceReading{false, 12, -5.0}, false, std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        Harness h;
        {
            std::lock_guard lock(h.wifi->mutex);
            h.wifi->reading = c.reading;
        }
        h.start();
        ASSERT_TRUE(h.settle());
        EXPECT_EQ(h.monitor->snapshot().wifiPowered, c.powered);
        EXPECT_EQ(h.monitor->snapshot().wifiRSSI, c.rssi);
        EXPECT_EQ(h.monitor->snapshot().wifiRate, c.rate);
    }
}

TEST(QuickStatusMonitor, VolumeIsClampedAndNonFiniteIgnored)
{
    struct Case {
        double requested;
        std::optional<float> written;
    };
    const Case cases[] = {
        {1.7, 1.0f},
        {-0.2, 0.0f},
        {0.35, 0.35f},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
    };
    for (const auto& c : cases) {
        Harness h;
        h.start();
        ASSERT_TRUE(h.settle());
        h.monitor->setVolume(c.requested);
        EXPECT_EQ(h.monitor->isChanging(), c.written.has_value()) << c.requested;
        ASSERT_TRUE(h.settle());
        if (c.written) {
            ASSERT_EQ(h.audio->fake.writes.size(), 1u) << c.requested;
            EXPECT_FLOAT_EQ(h.audio->fake.writes[0].value, *c.written);
            EXPECT_NEAR(*h.monitor->snapshot().volume, *c.written, 1e-6);
        } else {
            EXPECT_TRUE(h.audio->fake.writes.empty()) << c.requested;
        }
        EXPECT_EQ(h.monitor->error(), std::nullopt);
    }
}

TEST(QuickStatusMonitor, ChangesWhosePreconditionsFailAreIgnored)
{
    Harness h;
    h.audio->fake.devices[10].mute = std::nullopt;
    h.start();
    ASSERT_TRUE(h.settle());
    ASSERT_EQ(h.monitor->snapshot().muted, std::nullopt);

    h.monitor->toggleMute(); // no readable mute
    EXPECT_FALSE(h.monitor->isChanging());
    h.monitor->setBalance(0.2, 11); // not the current output
    EXPECT_FALSE(h.monitor->isChanging());
    h.monitor->setBalance(std::nan(""), 10);
    EXPECT_FALSE(h.monitor->isChanging());
    h.monitor->selectOutput(99); // not listed
    EXPECT_FALSE(h.monitor->isChanging());
    EXPECT_TRUE(h.audio->fake.writes.empty());

    h.monitor->setBalance(1.5, 10);
    EXPECT_TRUE(h.monitor->isChanging());
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.monitor->snapshot().balance, 1.0);

    h.monitor->selectOutput(11);
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.monitor->snapshot().output->id, 11u);
    EXPECT_EQ(h.monitor->snapshot().muted, false);
    h.monitor->toggleMute();
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.monitor->snapshot().muted, true);
}

TEST(QuickStatusMonitor, OneChangeAtATimeAndNoReadingDuringIt)
{
    Harness h;
    h.start();
    ASSERT_TRUE(h.settle());
    h.audio->holdWrites = true;
    h.monitor->setVolume(0.9);
    ASSERT_TRUE(h.audio->entered.tryAcquire(1, 5000));
    h.monitor->setVolume(0.1); // dropped
    const int reads = h.audio->reads;
    h.monitor->refresh();
    EXPECT_FALSE(h.monitor->isReading());
    h.audio->holdWrites = false;
    h.audio->release.release();
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.audio->reads, reads + 1); // the reading after the change
    ASSERT_EQ(h.audio->fake.writes.size(), 1u);
    EXPECT_FLOAT_EQ(h.audio->fake.writes[0].value, 0.9f);
    EXPECT_NEAR(*h.monitor->snapshot().volume, 0.9, 1e-6);
}

TEST(QuickStatusMonitor, RefusedChangeSetsTheErrorAndTheNextChangeClearsIt)
{
    Harness h;
    h.start();
    ASSERT_TRUE(h.settle());
    h.audio->fake.devices[10].writeFails.insert({P::virtualMainVolume, 0});
    QSignalSpy errors(h.monitor.get(), &QuickStatusMonitor::errorChanged);
    h.monitor->setVolume(0.3);
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.monitor->error(), kRefused);

    h.monitor->toggleMute();
    EXPECT_EQ(h.monitor->error(), std::nullopt);
    ASSERT_TRUE(h.settle());
    EXPECT_EQ(h.monitor->error(), std::nullopt);
    EXPECT_EQ(errors.count(), 2);
}

// The monitor over a real server that goes away while it runs: the change fails with the
// message, promptly, and a later reading finds the server again.
// At quit the quick-status thread ends after the reading in hand, its sources released on it, and
// nothing more is handed to it; the quit waits for it only until its deadline.
TEST(QuickStatusMonitor, AtQuitItsThreadEndsAfterTheReadingInHand)
{
    Harness h;
    h.audio->holdReads = true;
    h.start();
    ASSERT_TRUE(h.audio->entered.tryAcquire(1, 10000)) << "a reading in flight";
    EXPECT_FALSE(h.monitor->stopWorkerThread(QDeadlineTimer(50))) << "the reading in hand holds it";
    h.audio->holdReads = false;
    h.audio->release.release();
    EXPECT_TRUE(h.monitor->stopWorkerThread(QDeadlineTimer(15000)));
    EXPECT_EQ(h.audio.use_count(), 1) << "the sources are gone with the thread";

    // The reading in hand still arrives; no change or reading is handed on after it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.monitor->snapshot().output.has_value(); }, 5000));
    const int reads = h.audio->reads;
    h.start();
    h.monitor->refresh();
    h.monitor->setVolume(0.2);
    EXPECT_FALSE(h.monitor->isActive());
    EXPECT_FALSE(h.monitor->isChanging());
    EXPECT_EQ(h.audio->reads, reads);
    EXPECT_TRUE(h.audio->fake.writes.empty());
}

TEST(QuickStatusMonitor, PulseServerGoneAndBack)
{
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER") || !PrivatePulseServer::available())
        GTEST_SKIP() << "no PulseAudio server";
    PrivatePulseServer server;
    ASSERT_TRUE(server.start());
    QuickStatusSources sources;
    const QString address = server.address();
    sources.audio = [address] { return makePulseAudioOutputPlatform(address, 500); };
    QuickStatusMonitor monitor(std::move(sources));
    monitor.configure(std::nullopt, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.snapshot().output.has_value(); }, 5000));
    EXPECT_EQ(monitor.snapshot().outputs.size(), 2);

    server.stop();
    monitor.setVolume(0.2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !monitor.isChanging() && !monitor.isReading(); }, 5000));
    EXPECT_EQ(monitor.error(), kRefused);
    EXPECT_EQ(monitor.snapshot().output, std::nullopt);

    ASSERT_TRUE(server.start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.snapshot().output.has_value(); }, 6000));
    monitor.setVolume(0.2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !monitor.isChanging() && !monitor.isReading(); }, 5000));
    EXPECT_EQ(monitor.error(), std::nullopt);
}

// A server that stops answering costs the quick-status thread its timeouts, never the main
// thread: calls return at once and the change still ends with the message.
TEST(QuickStatusMonitor, FrozenPulseServerNeverBlocksTheMainThread)
{
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER") || !PrivatePulseServer::available())
        GTEST_SKIP() << "no PulseAudio server";
    PrivatePulseServer server;
    ASSERT_TRUE(server.start());
    QuickStatusSources sources;
    const QString address = server.address();
    constexpr int serverTimeoutMs = 800;
    sources.audio = [address] { return makePulseAudioOutputPlatform(address, serverTimeoutMs); };
    QuickStatusMonitor monitor(std::move(sources));
    monitor.configure(std::nullopt, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.snapshot().output.has_value() && !monitor.isReading(); }, 5000));

    server.freeze();
    QElapsedTimer clock;
    clock.start();
    monitor.setVolume(0.6);
    monitor.refresh();
    monitor.configure(std::nullopt, false);
    // Had any of them waited on the server, it would have waited out its timeout.
    EXPECT_LT(clock.elapsed(), serverTimeoutMs);
    EXPECT_TRUE(monitor.isChanging());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !monitor.isChanging(); }, 5000));
    EXPECT_EQ(monitor.error(), kRefused);
    server.thaw();
}

} // namespace
