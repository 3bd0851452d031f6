#include "FakeLogind.h"
#include "Platform/SystemPresence.h"
#include "ScreenTimeMonitor/ActivityArchive.h"
#include "ScreenTimeMonitor/ActivityIconCache.h"
#include "ScreenTimeMonitor/ScreenTimeMonitor.h"
#include "WaylandTestClient.h"
#include "WriterGate.h"
#include "XClient.h"
#include "support/Eventually.h"
#include "support/TempHome.h"

#include <QDBusReply>
#include <QFile>
#include <QGuiApplication>
#include <QSessionManager>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <unistd.h>

namespace {

// Lets at least `ticks` more of the recording monitor's own ticks (its timer's, once a second)
// happen: each publishes the spans once, or twice with a periodic save.
bool waitForTicks(ScreenTimeMonitor& monitor, int ticks)
{
    QSignalSpy spy(&monitor, &ScreenTimeMonitor::spansPublished);
    return eventually([&] { return spy.count() >= 2 * ticks - 1; });
}

double recordedSeconds(const ScreenTimeMonitor& monitor)
{
    double sum = 0;
    for (const ActivitySpan& span : monitor.spans())
        sum += span.duration();
    return sum;
}

// The engine over the system's presence on an X server and the stand-in system bus.
class ScreenTimeOnASession : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (address.isEmpty() || qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs Xvfb and the stand-in system bus (scripts/with-test-services.sh)";
        if (!client.ok())
            GTEST_SKIP() << "cannot connect to DISPLAY";
    }

    // Where a monitor over `presence` keeps its archive, in a folder of the test's.
    ScreenTimeMonitor::Environment environment(const std::shared_ptr<SystemPresence>& presence) const
    {
        ScreenTimeMonitor::Environment env;
        env.fileURL = dir.filePath(QStringLiteral("ScreenTime/activity.json"));
        env.probe = presence;
        env.events = presence.get();
        return env;
    }

    // The system's presence over the stand-in system bus, asked again for a while until it finds
    // the stand-in logind that the test has just put there.
    std::shared_ptr<SystemPresence> presenceOnTheBus(const QString& connection, bool watchQuit) const
    {
        const auto connect = [&] {
            return std::make_shared<SystemPresence>(QDBusConnection::connectToBus(address, connection), QByteArray(), watchQuit);
        };
        auto presence = connect();
        for (int attempt = 0; attempt < 20 && !presence->isAvailable(); ++attempt) {
            QThread::msleep(25);
            presence = connect();
        }
        return presence;
    }

    const QString address = qEnvironmentVariable("MORROWDIAL_TEST_SYSTEM_BUS_ADDRESS");
    XClient client;
    QTemporaryDir dir;
};

// The whole engine on an X server and a stand-in logind: what a user's session gives it.
TEST_F(ScreenTimeOnASession, RecordsTheActiveWindowAndFollowsLockAndSleep)
{
    if (!fakeMouseMove())
        GTEST_SKIP() << "XTest not available";
    TestServiceLock busLock("system-bus");
    FakeLogind logind(address);
    ASSERT_TRUE(logind.ok());

    auto presence = presenceOnTheBus(QStringLiteral("presence-client"), false);
    ASSERT_TRUE(presence->isAvailable());
    ASSERT_TRUE(eventually([&] { return presence->session().has_value(); }, 3000));

    const xcb_window_t editor = client.window(QByteArray("e2e\0E2E\0", 8), ::getpid());
    client.setIcon(editor, {1, 1, 0xff112233});
    client.activate(editor);

    const ScreenTimeMonitor::Environment env = environment(presence);
    ScreenTimeMonitor monitor(env);
    monitor.waitForSaves(); // the archive read
    monitor.start();
    monitor.setEnabled(true);

    fakeMouseMove();
    ASSERT_TRUE(eventually([&] { return !monitor.spans().isEmpty() && monitor.spans().first().duration() > 0.5; }))
        << qPrintable(monitor.state());
    ASSERT_TRUE(monitor.currentApp()) << qPrintable(monitor.state());
    EXPECT_EQ(monitor.currentApp()->id, QStringLiteral("E2E"));
    EXPECT_EQ(monitor.state(), ScreenTimeMonitor::kStateActive);
    ASSERT_FALSE(monitor.spans().isEmpty());
    EXPECT_EQ(monitor.spans().first().app.id, QStringLiteral("E2E"));
    EXPECT_GT(monitor.spans().first().duration(), 0.5);
    EXPECT_TRUE(ActivityIconCache::contains(QStringLiteral("E2E"))) << "the window's icon was remembered";

    const xcb_window_t other = client.window(QByteArray("other\0Other\0", 12), ::getpid());
    client.activate(other);
    ASSERT_TRUE(eventually([&] { return monitor.currentApp().value_or(ActivityApp{}).id == QStringLiteral("Other"); }, 3000));

    QFile::remove(env.fileURL);
    logind.setProperty("LockedHint", true);
    ASSERT_TRUE(eventually([&] { return monitor.state() == ScreenTimeMonitor::kStateLocked; }, 3000));
    EXPECT_FALSE(monitor.currentApp());
    ASSERT_TRUE(monitor.waitForSaves(std::chrono::milliseconds(3000)));
    EXPECT_TRUE(QFile::exists(env.fileURL)) << "saved at the lock";
    const double lockedTotal = recordedSeconds(monitor);
    ASSERT_TRUE(waitForTicks(monitor, 2));
    EXPECT_DOUBLE_EQ(recordedSeconds(monitor), lockedTotal) << "nothing counts while locked";

    logind.setProperty("LockedHint", false);
    fakeMouseMove();
    ASSERT_TRUE(eventually([&] { return monitor.state() == ScreenTimeMonitor::kStateActive; }, 3000));

    ASSERT_TRUE(eventually([&] { return !logind.allDelaysReleased(); }, 3000));
    QFile::remove(env.fileURL);
    logind.prepareForSleep(true);
    ASSERT_TRUE(eventually([&] { return logind.allDelaysReleased(); }, 3000));
    EXPECT_TRUE(QFile::exists(env.fileURL)) << "saved before the sleep went ahead";
    EXPECT_EQ(monitor.state(), ScreenTimeMonitor::kStateNotCounting);
    const auto stored = ActivityArchive::decode([&] {
        QFile f(env.fileURL);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->spans, monitor.spans());

    presence.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("presence-client"));
}

// The session manager asks the program to save before a logout (its commit-data request) and the
// user then cancels the logout: the save is written at the request, recording goes on, and the
// real quit later still writes its final save.
TEST_F(ScreenTimeOnASession, ACancelledLogoutLeavesTheRealQuitItsFinalSave)
{
    auto* sessionManager = QCoreApplication::instance()->findChild<QSessionManager*>();
    if (!sessionManager || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        GTEST_SKIP() << "Qt without session management";
    if (!fakeMouseMove())
        GTEST_SKIP() << "XTest not available";
    TestServiceLock busLock("system-bus");
    {
        FakeLogind logind(address);
        ASSERT_TRUE(logind.ok());
        auto presence = presenceOnTheBus(QStringLiteral("logout-client"), true);
        ASSERT_TRUE(presence->isAvailable());
        ASSERT_TRUE(eventually([&] { return presence->session().has_value(); }, 3000));
        client.activate(client.window(QByteArray("e2e\0E2E\0", 8), ::getpid()));

        const ScreenTimeMonitor::Environment env = environment(presence);
        ScreenTimeMonitor monitor(env);
        monitor.waitForSaves(); // the archive read
        monitor.start();
        monitor.setEnabled(true);
        fakeMouseMove();
        ASSERT_TRUE(eventually([&] { return !monitor.spans().isEmpty() && monitor.spans().constLast().duration() > 0.5; }))
            << qPrintable(monitor.state());
        const auto storedEnd = [&] {
            QFile file(env.fileURL);
            const std::optional<ActivityArchive> stored = file.open(QIODevice::ReadOnly) ? ActivityArchive::decode(file.readAll())
                                                                                         : std::nullopt;
            return stored && !stored->spans.isEmpty() ? stored->spans.constLast().end : 0.0;
        };

        ASSERT_TRUE(QFile::remove(env.fileURL));
        Q_EMIT qGuiApp->commitDataRequest(*sessionManager);
        const double atRequest = monitor.spans().constLast().end;
        EXPECT_DOUBLE_EQ(storedEnd(), atRequest) << "saved at the request";

        // The logout was cancelled: recording goes on, and the real quit saves what came since.
        fakeMouseMove();
        ASSERT_TRUE(eventually([&] { return monitor.spans().constLast().end > atRequest + 1; })) << qPrintable(monitor.state());
        QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection);
        EXPECT_GT(storedEnd(), atRequest + 1) << "the real quit wrote its final save";
        EXPECT_DOUBLE_EQ(storedEnd(), monitor.spans().constLast().end);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("logout-client"));
}

// Without logind the lock state is never known and nothing counts: the reason is given before
// recording is switched on and while it is on.
TEST_F(ScreenTimeOnASession, WithoutLogindTheReasonIsGivenBeforeAndWhileRecording)
{
    TestServiceLock busLock("system-bus"); // no stand-in logind on the bus meanwhile
    {
        auto presence = std::make_shared<SystemPresence>(
            QDBusConnection::connectToBus(address, QStringLiteral("no-logind-client")), QByteArray(), false);
        client.activate(client.window(QByteArray("e2e\0E2E\0", 8), ::getpid()));
        ScreenTimeMonitor monitor(environment(presence));
        monitor.waitForSaves(); // the archive read
        monitor.start();
        ASSERT_TRUE(eventually([&] { return monitor.notCountingReason() == SystemPresence::kReasonNoLogind; }, 5000))
            << qPrintable(monitor.state());
        EXPECT_EQ(monitor.state(), ScreenTimeMonitor::kStateNotStarted);

        monitor.setEnabled(true);
        ASSERT_TRUE(waitForTicks(monitor, 2));
        EXPECT_EQ(monitor.state(), ScreenTimeMonitor::kStateLockUnavailable);
        EXPECT_EQ(monitor.notCountingReason(), SystemPresence::kReasonNoLogind);
        EXPECT_TRUE(monitor.spans().isEmpty());
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("no-logind-client"));
}

QString currentId(const ScreenTimeMonitor& monitor)
{
    return monitor.currentApp().value_or(ActivityApp{}).id;
}

// A monitor over the system's presence in a Wayland session (WAYLAND_DISPLAY names the test's
// compositor) and a stand-in logind.
struct WaylandSessionRig {
    // `watchQuit`: the presence reports the application's quit, as the program's own does.
    explicit WaylandSessionRig(const TestCompositor& compositor, WaylandPresence::Options options, bool watchQuit = false)
        : wayland("WAYLAND_DISPLAY", QFile::encodeName(compositor.socket))
        , logind(qEnvironmentVariable("MORROWDIAL_TEST_SYSTEM_BUS_ADDRESS"))
    {
        options.socket = compositor.socket;
        options.entries = applications.entries.get();
        presence = std::make_shared<SystemPresence>(
            QDBusConnection::connectToBus(qEnvironmentVariable("MORROWDIAL_TEST_SYSTEM_BUS_ADDRESS"),
                                          QStringLiteral("wayland-presence")),
            QByteArray(), watchQuit, options);
        env.fileURL = dir.filePath(QStringLiteral("ScreenTime/activity.json"));
        env.probe = presence;
        env.events = presence.get();
    }
    ~WaylandSessionRig()
    {
        monitor.reset();
        presence.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("wayland-presence"));
    }

    ScreenTimeMonitor& start(bool record = true)
    {
        monitor = std::make_unique<ScreenTimeMonitor>(env);
        monitor->waitForSaves(); // the archive read
        monitor->start();
        if (record)
            monitor->setEnabled(true);
        return *monitor;
    }

    ScopedEnv wayland;
    FakeLogind logind;
    TestDesktopEntries applications;
    std::shared_ptr<SystemPresence> presence;
    QTemporaryDir dir;
    ScreenTimeMonitor::Environment env;
    std::unique_ptr<ScreenTimeMonitor> monitor;
};

bool hasSystemBus()
{
    return !qEnvironmentVariableIsEmpty("MORROWDIAL_TEST_SYSTEM_BUS_ADDRESS");
}

TEST(ScreenTimeOnWayland, SwayRecordsTheFocusedApplicationsAndStopsOnIdleLockAndSleep)
{
    const auto sway = TestCompositor::sway();
    if (!sway || !hasSystemBus())
        GTEST_SKIP() << "needs headless sway and the stand-in system bus (scripts/with-test-services.sh)";
    TestServiceLock swayLock("sway");
    TestServiceLock busLock("system-bus");
    double idleClock = 0;
    WaylandPresence::Options options;
    options.swaySocket = sway->swaySocket;
    options.idleTimeout = 0.5;
    options.clock = [&idleClock] { return idleClock; };
    WaylandSessionRig rig(*sway, options);
    ASSERT_TRUE(rig.logind.ok());
    ASSERT_TRUE(rig.presence->isAvailable());
    ASSERT_TRUE(eventually([&] { return rig.presence->session().has_value(); }, 3000));
    WaylandTestWindow notes(sway->socket, "org.example.Notes");
    WaylandTestWindow tool(sway->socket, "tool-without-entry");
    WaylandTestInput input(sway->socket);
    ASSERT_TRUE(notes.mapped() && tool.mapped());
    ASSERT_TRUE(sway->swaymsg(QStringLiteral("[app_id=\"org.example.Notes\"] focus")));
    ScreenTimeMonitor& monitor = rig.start();

    ASSERT_TRUE(eventually([&] { return currentId(monitor) == QStringLiteral("org.example.Notes"); }, 3000))
        << qPrintable(monitor.state());
    EXPECT_EQ(monitor.currentApp()->name, QStringLiteral("Notes"));
    ASSERT_TRUE(eventually([&] { return !monitor.spans().isEmpty() && monitor.spans().first().duration() > 0.5; }));
    EXPECT_EQ(monitor.spans().first().app.id, QStringLiteral("org.example.Notes"));
    EXPECT_GT(monitor.spans().first().duration(), 0.5);
    EXPECT_TRUE(ActivityIconCache::contains(QStringLiteral("org.example.Notes"))) << "the entry's icon was remembered";

    ASSERT_TRUE(sway->swaymsg(QStringLiteral("[app_id=\"tool-without-entry\"] focus")));
    ASSERT_TRUE(eventually([&] { return currentId(monitor) == QStringLiteral("tool-without-entry"); }, 3000));
    ASSERT_TRUE(eventually([&] { return monitor.spans().constLast().app.id == QStringLiteral("tool-without-entry"); }, 3000));

    // Idle: the compositor's idle event, then the idle limit passes on the injected clock.
    ASSERT_TRUE(eventually([&] { return rig.presence->idleSeconds() > 0; }, 5000));
    idleClock += 120;
    ASSERT_TRUE(eventually([&] { return monitor.state() == ScreenTimeMonitor::kStateIdle; }, 3000));
    EXPECT_FALSE(monitor.currentApp());
    const double idleTotal = recordedSeconds(monitor);
    ASSERT_TRUE(waitForTicks(monitor, 2));
    EXPECT_DOUBLE_EQ(recordedSeconds(monitor), idleTotal) << "nothing counts while idle";
    ASSERT_TRUE(input.typeKey());
    ASSERT_TRUE(eventually([&] { return monitor.state() == ScreenTimeMonitor::kStateActive; }, 3000));

    QFile::remove(rig.env.fileURL);
    rig.logind.setProperty("LockedHint", true);
    ASSERT_TRUE(eventually([&] { return monitor.state() == ScreenTimeMonitor::kStateLocked; }, 3000));
    ASSERT_TRUE(monitor.waitForSaves(std::chrono::milliseconds(3000)));
    EXPECT_TRUE(QFile::exists(rig.env.fileURL)) << "saved at the lock";
    rig.logind.setProperty("LockedHint", false);
    ASSERT_TRUE(input.typeKey());
    ASSERT_TRUE(eventually([&] { return monitor.state() == ScreenTimeMonitor::kStateActive; }, 3000));

    ASSERT_TRUE(eventually([&] { return !rig.logind.allDelaysReleased(); }, 3000));
    rig.logind.prepareForSleep(true);
    ASSERT_TRUE(eventually([&] { return rig.logind.allDelaysReleased(); }, 3000));
    EXPECT_EQ(monitor.state(), ScreenTimeMonitor::kStateNotCounting);
    EXPECT_EQ(monitor.notCountingReason(), std::nullopt) << "sway can count; it is only asleep";
}

TEST(ScreenTimeOnWayland, KWinRecordsTheActivatedApplications)
{
    const auto kwin = TestCompositor::kwin();
    if (!kwin || !hasSystemBus())
        GTEST_SKIP() << "needs kwin_wayland --virtual and the stand-in system bus (scripts/with-test-services.sh)";
    TestServiceLock kwinLock("kwin");
    TestServiceLock busLock("system-bus");
    WaylandPresence::Options options;
    options.sessionBus = QDBusConnection::connectToBus(kwin->busAddress, QStringLiteral("kwin-session"));
    options.kwinScriptName = QStringLiteral("morrowdial-session-%1").arg(::getpid());
    {
        WaylandSessionRig rig(*kwin, options);
        ASSERT_TRUE(rig.logind.ok());
        ASSERT_TRUE(eventually([&] { return rig.presence->session().has_value(); }, 3000));
        ScreenTimeMonitor& monitor = rig.start();
        {
            WaylandTestWindow notes(kwin->socket, "org.example.Notes");
            ASSERT_TRUE(eventually([&] { return currentId(monitor) == QStringLiteral("org.example.Notes"); }, 5000))
                << qPrintable(monitor.state());
            ASSERT_TRUE(eventually([&] { return !monitor.spans().isEmpty() && monitor.spans().constLast().duration() > 0.5; }));
            WaylandTestWindow tool(kwin->socket, "tool-without-entry");
            ASSERT_TRUE(eventually([&] { return currentId(monitor) == QStringLiteral("tool-without-entry"); }, 5000));
            ASSERT_TRUE(eventually([&] { return monitor.spans().constLast().app.id == QStringLiteral("tool-without-entry"); }, 3000));
        }
        QStringList recorded;
        for (const ActivitySpan& span : monitor.spans())
            recorded << span.app.id;
        EXPECT_EQ(recorded, (QStringList{QStringLiteral("org.example.Notes"), QStringLiteral("tool-without-entry")}));
        EXPECT_TRUE(ActivityIconCache::contains(QStringLiteral("org.example.Notes")));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("kwin-session"));
}

// At quit KWin's script is unloaded before the final save, and KWin has the message before that
// save begins: a save that takes long (here: held until the script is seen gone, or for 3 s) can
// no longer leave the script calling a bus name that is gone once the program has ended.
TEST(ScreenTimeOnWayland, KWinsScriptIsUnloadedBeforeTheFinalSave)
{
    const auto kwin = TestCompositor::kwin();
    if (!kwin || !hasSystemBus())
        GTEST_SKIP() << "needs kwin_wayland --virtual and the stand-in system bus (scripts/with-test-services.sh)";
    TestServiceLock kwinLock("kwin");
    TestServiceLock busLock("system-bus");
    const QString scriptName = QStringLiteral("morrowdial-quit-%1").arg(::getpid());
    WaylandPresence::Options options;
    options.sessionBus = QDBusConnection::connectToBus(kwin->busAddress, QStringLiteral("kwin-quit"));
    options.kwinScriptName = scriptName;
    QDBusConnection watcher = QDBusConnection::connectToBus(kwin->busAddress, QStringLiteral("kwin-quit-watcher"));
    const auto loaded = [&] {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                                                           QStringLiteral("org.kde.kwin.Scripting"),
                                                           QStringLiteral("isScriptLoaded"));
        call << scriptName;
        const QDBusReply<bool> reply = watcher.call(call, QDBus::Block, 2000);
        return reply.isValid() && reply.value();
    };
    {
        WaylandSessionRig rig(*kwin, options, true);
        ASSERT_TRUE(rig.logind.ok());
        WriterGate gate(ArchiveWriter::Stage::afterEncoding);
        rig.env.writerHold = gate.hold();
        rig.env.finalSaveLimit = std::chrono::milliseconds(3000);
        rig.start();
        ASSERT_TRUE(eventually(loaded, 15000, 50));

        // While the final save is held, from another thread: is the script gone?
        QFile::remove(rig.env.fileURL);
        gate.close();
        std::atomic<bool> goneDuringTheSave{false};
        std::thread watch([&] {
            if (gate.waitUntilReached()) {
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
                while (!goneDuringTheSave && std::chrono::steady_clock::now() < until) {
                    goneDuringTheSave = !loaded();
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            }
            gate.open();
        });
        QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection);
        watch.join();
        EXPECT_TRUE(goneDuringTheSave) << "unloaded before the final save";
        EXPECT_FALSE(loaded());
        EXPECT_TRUE(QFile::exists(rig.env.fileURL)) << "and the final save written after it";
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("kwin-quit"));
    QDBusConnection::disconnectFromBus(QStringLiteral("kwin-quit-watcher"));
}

TEST(ScreenTimeOnWayland, GnomeIsNotCountingAndSaysWhy)
{
    const auto gnome = TestCompositor::gnome();
    if (!gnome || !hasSystemBus())
        GTEST_SKIP() << "needs headless mutter and the stand-in system bus (scripts/with-test-services.sh)";
    TestServiceLock busLock("system-bus");
    WaylandSessionRig rig(*gnome, {});
    ASSERT_TRUE(rig.logind.ok());
    ASSERT_TRUE(eventually([&] { return rig.presence->session().has_value(); }, 3000));
    ScreenTimeMonitor& monitor = rig.start(false);
    // Said before the switch is offered, not only once recording is on.
    ASSERT_TRUE(eventually([&] { return monitor.notCountingReason() == WaylandPresence::kReasonNeitherWindowNorIdle; }, 5000))
        << qPrintable(monitor.state());
    EXPECT_EQ(monitor.state(), ScreenTimeMonitor::kStateNotStarted);
    monitor.setEnabled(true);
    EXPECT_EQ(monitor.notCountingReason(), WaylandPresence::kReasonNeitherWindowNorIdle);
    EXPECT_EQ(monitor.state(), ScreenTimeMonitor::kStateNotCounting);
    EXPECT_FALSE(rig.presence->isAvailable());
    ASSERT_TRUE(waitForTicks(monitor, 2));
    EXPECT_TRUE(monitor.spans().isEmpty());
}

} // namespace
