#include "MenuBar/SingleInstance.h"
#include "support/BusRelay.h"
#include "support/Eventually.h"
#include "support/FixtureTree.h"
#include "support/PrivateBus.h"
#include "SessionBusProbe.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>

namespace {

// Each connection has its own unique name on the bus, as two processes would.
QDBusConnection connect(const QString& address, const QString& name)
{
    return QDBusConnection::connectToBus(address, name);
}

TEST(SingleInstance, ASecondLaunchHandsOverToTheFirst)
{
    PrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "no dbus-daemon";
    {
        SingleInstance first(connect(bus.address(), QStringLiteral("first")));
        QSignalSpy reopened(&first, &SingleInstance::reopenRequested);
        ASSERT_EQ(first.claim(), SingleInstance::Role::primary);

        SingleInstance second(connect(bus.address(), QStringLiteral("second")));
        EXPECT_EQ(second.claim(), SingleInstance::Role::handedOff);
        EXPECT_EQ(reopened.size(), 1);

        // The name stays with the first.
        QDBusConnection observer = connect(bus.address(), QStringLiteral("observer"));
        EXPECT_TRUE(observer.interface()->isServiceRegistered(SingleInstance::serviceName).value());
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("first"));
    QDBusConnection::disconnectFromBus(QStringLiteral("second"));

    // Once the first is gone, a new launch owns the name again.
    SingleInstance third(connect(bus.address(), QStringLiteral("third")));
    EXPECT_EQ(third.claim(), SingleInstance::Role::primary);
    QDBusConnection::disconnectFromBus(QStringLiteral("observer"));
}

TEST(SingleInstance, AnOwnerThatDoesNotAnswerIsNotTakenForAHandOver)
{
    PrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "no dbus-daemon";
    // Holds the name without the object that answers.
    QDBusConnection squatter = connect(bus.address(), QStringLiteral("squatter"));
    ASSERT_TRUE(squatter.registerService(SingleInstance::serviceName));
    SingleInstance late(connect(bus.address(), QStringLiteral("late")));
    EXPECT_EQ(late.claim(1000), SingleInstance::Role::ownerUnresponsive);
    QDBusConnection::disconnectFromBus(QStringLiteral("squatter"));
    QDBusConnection::disconnectFromBus(QStringLiteral("late"));
}

// A bus that stops answering once the launch is connected to it (its daemon stopped) holds
// neither the claim nor the hand-off past their bound, and is told apart from having no bus.
TEST(SingleInstance, ABusThatStopsAnsweringIsNotWaitedForPastTheBound)
{
    const struct {
        const char* name;
        std::function<SingleInstance::Role(const QDBusConnection&)> ask;
    } cases[] = {
        {"claim", [](const QDBusConnection& connection) { return SingleInstance(connection).claim(500); }},
        {"hand-off", [](const QDBusConnection& connection) { return SingleInstance::handOff(connection, 500); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrivateBus bus;
        if (bus.address().isEmpty())
            GTEST_SKIP() << "no dbus-daemon";
        const QDBusConnection launch = connect(bus.address(), QStringLiteral("launch"));
        ASSERT_TRUE(launch.isConnected());
        ASSERT_TRUE(bus.stop());
        EXPECT_EQ(c.ask(launch), SingleInstance::Role::busUnresponsive);
        QDBusConnection::disconnectFromBus(QStringLiteral("launch"));
    }
}

// A claim the bus does not answer in time is given up on whole: a bus that comes back later does not
// grant the name to a launch that has stopped waiting for it and serves nobody under it.
TEST(SingleInstance, AClaimGivenUpOnLeavesTheNameFree)
{
    PrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "no dbus-daemon";
    QTemporaryDir sockets;
    BusRelay relay(SessionBus::unixSockets(bus.address(), QString()).sockets.value(0), sockets.filePath(QStringLiteral("bus")),
                   {.stallOnce = std::chrono::seconds(3)});
    ASSERT_TRUE(relay.isListening());
    {
        SingleInstance late(connect(relay.address(), QStringLiteral("late")));
        EXPECT_EQ(late.claim(500), SingleInstance::Role::busUnresponsive);
        ASSERT_TRUE(eventually([&] { return relay.hasRecovered(); }, 60000)) << "the bus answers again";
        QDBusConnection observer = connect(bus.address(), QStringLiteral("observer"));
        EXPECT_TRUE(eventually([&] { return !observer.interface()->isServiceRegistered(SingleInstance::serviceName).value(); }))
            << "the name went to the launch that gave it up";
        SingleInstance next(connect(bus.address(), QStringLiteral("next")));
        EXPECT_EQ(next.claim(), SingleInstance::Role::primary);
    }
    for (const char* name : {"late", "observer", "next"})
        QDBusConnection::disconnectFromBus(QString::fromLatin1(name));
}

TEST(SingleInstance, WithoutABusTheProgramRunsAlone)
{
    SingleInstance alone(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("none")));
    EXPECT_EQ(alone.claim(), SingleInstance::Role::alone);
    QDBusConnection::disconnectFromBus(QStringLiteral("none"));
}

// A program that runs marks itself for its life, so that a later start that cannot ask the bus
// still learns that one runs: the mark is the running one's as long as it lives, and free again
// once it has gone. A mark that cannot be made says nothing either way.
TEST(SingleInstance, ARunningProgramsMarkIsSeenByAnotherUntilItEnds)
{
    const struct {
        const char* name;
        bool firstMarks;
        bool firstGone;
        const char* where; // the mark's path in the folder; empty for none
        bool laterMarks;
    } cases[] = {
        {"none running", false, false, "mark", true},
        {"one running", true, false, "mark", false},
        {"one that ran and ended", true, true, "mark", true},
        {"no runtime folder", true, false, "", true},
        {"a folder that is not there", true, false, "missing/mark", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureTree runtime;
        const QString path = *c.where ? runtime.path(QLatin1String(c.where)) : QString();
        const QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("none"));
        std::optional<SingleInstance> first(std::in_place, none);
        if (c.firstMarks) {
            EXPECT_TRUE(first->markRunning(path));
        }
        if (c.firstGone)
            first.reset();
        SingleInstance later(none);
        EXPECT_EQ(later.markRunning(path), c.laterMarks);
        first.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("none"));
    }
}

} // namespace
