#include "FakeLogind.h"
#include "Platform/SystemPresence.h"
#include "ScreenTimeMonitor/ActivityArchive.h"
#include "ScreenTimeMonitor/ActivityIconCache.h"
#include "ScreenTimeMonitor/ScreenTimeMonitor.h"
#include "XClient.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// The whole engine on an X server and a stand-in logind: what a user's session gives it.
TEST(ScreenTimeOnASession, RecordsTheActiveWindowAndFollowsLockAndSleep)
{
    const QString address = qEnvironmentVariable("MORROWDIAL_TEST_SYSTEM_BUS_ADDRESS");
    if (address.isEmpty() || qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs Xvfb and the stand-in system bus (scripts/with-test-services.sh)";
    XClient client;
    if (!client.ok())
        GTEST_SKIP() << "cannot connect to DISPLAY";
    if (!fakeMouseMove())
        GTEST_SKIP() << "XTest not available";
    TestServiceLock busLock("system-bus");
    FakeLogind logind(address);
    ASSERT_TRUE(logind.ok());

    auto presence = std::make_shared<SystemPresence>(
        QDBusConnection::connectToBus(address, QStringLiteral("presence-client")), QByteArray(), false);
    for (int attempt = 0; attempt < 20 && !presence->isAvailable(); ++attempt) {
        QThread::msleep(25);
        presence = std::make_shared<SystemPresence>(
            QDBusConnection::connectToBus(address, QStringLiteral("presence-client")), QByteArray(), false);
    }
    ASSERT_TRUE(presence->isAvailable());
    QTRY_VERIFY_WITH_TIMEOUT(presence->session().has_value(), 3000);

    const xcb_window_t editor = client.window(QByteArray("e2e\0E2E\0", 8), ::getpid());
    client.setIcon(editor, {1, 1, 0xff112233});
    client.activate(editor);

    QTemporaryDir dir;
    ScreenTimeMonitor::Environment env;
    env.fileURL = dir.filePath(QStringLiteral("ScreenTime/activity.json"));
    env.probe = presence;
    env.events = presence.get();
    ScreenTimeMonitor monitor(env);
    monitor.start();
    monitor.setEnabled(true);

    fakeMouseMove();
    QTest::qWait(2300);
    ASSERT_TRUE(monitor.currentApp()) << qPrintable(monitor.state());
    EXPECT_EQ(monitor.currentApp()->id, QStringLiteral("E2E"));
    EXPECT_EQ(monitor.state(), ScreenTimeMonitor::kStateActive);
    ASSERT_FALSE(monitor.spans().isEmpty());
    EXPECT_EQ(monitor.spans().first().app.id, QStringLiteral("E2E"));
    EXPECT_GT(monitor.spans().first().duration(), 0.5);
    EXPECT_TRUE(ActivityIconCache::contains(QStringLiteral("E2E"))) << "the window's icon was remembered";

    const xcb_window_t other = client.window(QByteArray("other\0Other\0", 12), ::getpid());
    client.activate(other);
    QTRY_COMPARE_WITH_TIMEOUT(monitor.currentApp().value_or(ActivityApp{}).id, QStringLiteral("Other"), 3000);

    QFile::remove(env.fileURL);
    logind.setProperty("LockedHint", true);
    QTRY_COMPARE_WITH_TIMEOUT(monitor.state(), ScreenTimeMonitor::kStateLocked, 3000);
    EXPECT_FALSE(monitor.currentApp());
    EXPECT_TRUE(QFile::exists(env.fileURL)) << "saved at the lock";
    const double lockedTotal = [&] {
        double sum = 0;
        for (const ActivitySpan& span : monitor.spans())
            sum += span.duration();
        return sum;
    }();
    QTest::qWait(1200);
    double afterWait = 0;
    for (const ActivitySpan& span : monitor.spans())
        afterWait += span.duration();
    EXPECT_DOUBLE_EQ(afterWait, lockedTotal) << "nothing counts while locked";

    logind.setProperty("LockedHint", false);
    fakeMouseMove();
    QTRY_COMPARE_WITH_TIMEOUT(monitor.state(), ScreenTimeMonitor::kStateActive, 3000);

    QTRY_VERIFY_WITH_TIMEOUT(!logind.allDelaysReleased(), 3000);
    QFile::remove(env.fileURL);
    logind.prepareForSleep(true);
    QTRY_VERIFY_WITH_TIMEOUT(logind.allDelaysReleased(), 3000);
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

} // namespace
