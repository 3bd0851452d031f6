#include "Core/WidgetCenter.h"
#include "support/TempHome.h"

#include "ReloadListener.h"

#include <QDBusConnection>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

TEST(WidgetCenter, ReloadReachesAListenerOnTheSessionBus)
{
    ReloadListener listener;
    if (!listener.isListening())
        GTEST_SKIP() << "no private session bus (run under scripts/with-test-services.sh)";

    WidgetCenter::reloadAllTimelines();

    ASSERT_TRUE(QTest::qWaitFor([&] { return !listener.received().isEmpty(); }, 5000));
    EXPECT_EQ(listener.received().size(), 1);
    EXPECT_TRUE(listener.received().first().arguments().isEmpty());
}

TEST(WidgetCenter, WithoutASessionBusNothingIsSent)
{
    ReloadListener listener;
    if (!listener.isListening())
        GTEST_SKIP() << "no private session bus (run under scripts/with-test-services.sh)";

    QTemporaryDir runtime;
    {
        ScopedEnv noAddress("DBUS_SESSION_BUS_ADDRESS", QByteArray());
        ScopedEnv emptyRuntime("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        WidgetCenter::reloadAllTimelines();
    }
    const QDBusConnection unreachable = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=") + runtime.path() + QStringLiteral("/no-bus"), QStringLiteral("widget-center-unreachable"));
    EXPECT_FALSE(WidgetCenter::reloadAllTimelines(unreachable));
    QDBusConnection::disconnectFromBus(QStringLiteral("widget-center-unreachable"));

    // Anything sent would have arrived well within this time on a local bus.
    QTest::qWait(300);
    EXPECT_TRUE(listener.received().isEmpty());
}
