#include "WidgetTestSupport.h"
#include "X11Probe.h"

#include "Core/WidgetCenter.h"

#include "DesktopWidgetWindow.h"
#include "ReloadSignalListener.h"
#include "TimelineHost.h"
#include "WidgetBundle.h"
#include "WidgetDesktop.h"
#include "WidgetPalette.h"
#include "WidgetPlacements.h"

#include "support/Eventually.h"
#include "support/PrivateBus.h"
#include "support/PrivateDisplay.h"
#include "support/ServiceProcess.h"
#include "support/TempHome.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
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
        return fixtureRecordAt(QDateTime::currentDateTimeUtc(), tokens).encode();
    }

    std::unique_ptr<PrivateBus> m_bus;
    QDBusConnection m_listenerBus{QStringLiteral("unset")};
    QDBusConnection m_senderBus{QStringLiteral("unset")};
};

} // namespace

TEST_F(ReloadSignalTest, ABurstOfSignalsUpdatesTheRunningWidgetsOnce)
{
    TempHome home;
    writeSuite(recordWithTodayTokens(100));
    SystemWidgetClock clock;
    TimelineHost host(clock);
    ReloadSignalListener listener;
    ASSERT_EQ(listener.listen(m_listenerBus), ReloadSignalListener::Listening::yes);
    QObject::connect(&listener, &ReloadSignalListener::reloadRequested, &host, &TimelineHost::requestReload);
    host.start();
    WidgetDesktop desktop(host, home.configHome() + QStringLiteral("/placements.json"), QList<QRect>{QRect(0, 0, 1280, 800)});
    desktop.start();
    ASSERT_EQ(desktop.windows().size(), 2);
    const QImage before = desktop.windows()[1]->image();
    ASSERT_EQ(host.currentEntry().snapshot.todayTokens, 100);

    QSignalSpy changed(&host, &TimelineHost::timelineChanged);
    writeSuite(recordWithTodayTokens(5400000));
    for (int i = 0; i < 10; ++i)
        send();
    // How soon the reload comes is the coalescing window's business; here only that it comes.
    ASSERT_TRUE(changed.wait(10000));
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
    ASSERT_EQ(listener.listen(m_listenerBus), ReloadSignalListener::Listening::yes);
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
    EXPECT_EQ(listener.listen(QDBusConnection(QStringLiteral("never-connected"))), ReloadSignalListener::Listening::noBus);
}

// A bus that took the connection and then stopped answering (its daemon stopped) is found out within
// the bound given, not taken for one that passes the signal on.
TEST(ReloadSignalListenerOffline, ABusThatStopsAnsweringIsToldApartWithinTheBound)
{
    PrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "no dbus-daemon";
    {
        const QDBusConnection connection = QDBusConnection::connectToBus(bus.address(), QStringLiteral("stalled-listener"));
        ASSERT_TRUE(connection.isConnected());
        ASSERT_TRUE(bus.stop());
        ReloadSignalListener listener;
        EXPECT_EQ(listener.listen(connection, 300), ReloadSignalListener::Listening::busUnresponsive);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("stalled-listener"));
}

// The main program's own sender and the widget program itself, each as the user runs them, on a
// bus of their own: the widgets on the screen change when the main program asks, and not before.
TEST(ReloadSignalAcrossPrograms, TheMainProgramsSignalReloadsTheRunningWidgets)
{
    PrivateBus bus;
    PrivateDisplay display;
    if (bus.address().isEmpty() || display.name().isEmpty())
        GTEST_SKIP() << "no dbus-daemon or no Xvfb";
    X11Probe x11(display.name());
    ASSERT_TRUE(x11.isConnected());
    TempHome home;
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    writeRecordAt(QDateTime::currentDateTimeUtc(), 100);
    const QRect widgetRect(200, 150, 170, 170);
    ASSERT_TRUE(WidgetPlacements::save({{"tokens", AgentTokensWidget::kind, WidgetFamily::systemSmall, widgetRect.topLeft()}}));

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    env.insert(QStringLiteral("DISPLAY"), display.name());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(MORROWDIAL_WIDGETS_PROGRAM), {QStringLiteral("--autostart")});
    ASSERT_TRUE(program.waitForStarted());

    // The widget is on the screen once its warm background shows in its middle.
    const auto onScreen = [&] {
        const QImage shot = x11.grab(widgetRect);
        return !shot.isNull() && QColor(shot.pixel(85, 3)).rgb() == WidgetPalette::warmBackground().rgb();
    };
    ASSERT_TRUE(eventually(onScreen, 30000, 100)) << "the widget program shows its widget";
    QThread::msleep(500); // the first paint settles
    const QImage before = x11.grab(widgetRect);

    writeRecordAt(QDateTime::currentDateTimeUtc(), 5400000);
    QThread::msleep(1500);
    EXPECT_EQ(x11.grab(widgetRect), before) << "a new record alone changes nothing on the screen";

    QDBusConnection sender = QDBusConnection::connectToBus(bus.address(), QStringLiteral("main-program-sender"));
    ASSERT_TRUE(WidgetCenter::reloadAllTimelines(sender));
    EXPECT_TRUE(eventually([&] { return x11.grab(widgetRect) != before; }, 5000, 100))
        << "the widget shows the new count after the main program's signal";
    QDBusConnection::disconnectFromBus(QStringLiteral("main-program-sender"));

    stopProcess(program, 30000);
}

