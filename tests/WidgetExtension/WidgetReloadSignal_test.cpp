#include "WidgetTestSupport.h"

#include "DesktopWidgetWindow.h"
#include "ReloadSignalListener.h"
#include "TimelineHost.h"
#include "WidgetDesktop.h"

#include "support/PrivateBus.h"
#include "support/TempHome.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace widget;
using namespace widgettest;

namespace {

class ReloadSignalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A bus of the test's own: on the shared session bus, reload signals sent by tests running
        // in parallel would reach these listeners.
        m_bus = std::make_unique<PrivateBus>();
        const QString address = m_bus->address();
        if (address.isEmpty())
            GTEST_SKIP() << "no dbus-daemon to start a private bus";
        m_listenerBus = QDBusConnection::connectToBus(address, QStringLiteral("widget-reload-listener"));
        m_senderBus = QDBusConnection::connectToBus(address, QStringLiteral("widget-reload-sender"));
        if (!m_listenerBus.isConnected() || !m_senderBus.isConnected())
            GTEST_SKIP() << "session bus not reachable";
    }

    void TearDown() override
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("widget-reload-listener"));
        QDBusConnection::disconnectFromBus(QStringLiteral("widget-reload-sender"));
    }

    void send(const char* interface = ReloadSignalListener::kInterface, const char* member = ReloadSignalListener::kMember)
    {
        m_senderBus.send(QDBusMessage::createSignal(QString::fromLatin1(ReloadSignalListener::kPath),
            QString::fromLatin1(interface), QString::fromLatin1(member)));
    }

    QByteArray recordWithTodayTokens(qint64 tokens)
    {
        MonitorWidgetSnapshot s = *MonitorWidgetSnapshot::decode(fixtureBytes());
        s.todayTokens = tokens;
        return s.encode();
    }

    std::unique_ptr<PrivateBus> m_bus;
    QDBusConnection m_listenerBus{QStringLiteral("unset")};
    QDBusConnection m_senderBus{QStringLiteral("unset")};
};

} // namespace

TEST_F(ReloadSignalTest, ABurstOfSignalsUpdatesTheRunningWidgetsOnceWithinASecond)
{
    TempHome home;
    writeSuite(recordWithTodayTokens(100));
    SystemWidgetClock clock;
    TimelineHost host(clock);
    ReloadSignalListener listener;
    ASSERT_TRUE(listener.listen(m_listenerBus));
    QObject::connect(&listener, &ReloadSignalListener::reloadRequested, &host, &TimelineHost::requestReload);
    host.start();
    WidgetDesktop desktop(host, home.configHome() + QStringLiteral("/placements.json"), QRect(0, 0, 1280, 800));
    desktop.start();
    ASSERT_EQ(desktop.windows().size(), 2);
    const QImage before = desktop.windows()[1]->image();
    ASSERT_EQ(host.currentEntry().snapshot.todayTokens, 100);

    QSignalSpy changed(&host, &TimelineHost::timelineChanged);
    writeSuite(recordWithTodayTokens(5400000));
    QElapsedTimer elapsed;
    elapsed.start();
    for (int i = 0; i < 10; ++i)
        send();
    ASSERT_TRUE(changed.wait(1000));
    EXPECT_LT(elapsed.elapsed(), 1000);
    EXPECT_EQ(host.currentEntry().snapshot.todayTokens, 5400000);
    EXPECT_NE(desktop.windows()[1]->image(), before) << "the agent-tokens widget shows the new count";

    QTest::qWait(TimelineHost::kCoalesceMs * 3);
    EXPECT_EQ(changed.count(), 1) << "ten signals, one reload";
}

TEST_F(ReloadSignalTest, OtherSignalsOnThePathAreIgnored)
{
    TempHome home;
    SystemWidgetClock clock;
    TimelineHost host(clock);
    ReloadSignalListener listener;
    ASSERT_TRUE(listener.listen(m_listenerBus));
    QObject::connect(&listener, &ReloadSignalListener::reloadRequested, &host, &TimelineHost::requestReload);
    host.start();
    QSignalSpy changed(&host, &TimelineHost::timelineChanged);
    send("com.qvr.Morrowdial.Other", ReloadSignalListener::kMember);
    send(ReloadSignalListener::kInterface, "ReloadTimeline");
    EXPECT_FALSE(changed.wait(600));
}

TEST(ReloadSignalListenerOffline, NoBusMeansNoListening)
{
    ReloadSignalListener listener;
    EXPECT_FALSE(listener.listen(QDBusConnection(QStringLiteral("never-connected"))));
}
