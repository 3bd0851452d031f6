// Whether the session bus answers, learnt before either program connects to it: a bus daemon that
// is stopped takes connections and never answers, and a connection made to it waits for good.
#include "SessionBusProbe.h"

#include "support/BusRelay.h"
#include "support/FixtureTree.h"
#include "support/PrivateBus.h"
#include "support/ScriptedListener.h"
#include "support/TempHome.h"

#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using SessionBus::Reach;

// A socket that takes connections into its queue and never reads them: what a bus daemon that is
// stopped looks like from outside.
class DeafListener {
public:
    explicit DeafListener(const QString& path)
        : m_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        m_listening = ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && ::listen(m_fd, 8) == 0;
    }
    ~DeafListener() { ::close(m_fd); }
    DeafListener(const DeafListener&) = delete;
    DeafListener& operator=(const DeafListener&) = delete;

    bool isListening() const { return m_listening; }

private:
    int m_fd;
    bool m_listening = false;
};

using Peer = ScriptedListener::Peer;

// A socket connected to the listener at `path`, or -1.
int connectedTo(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// The socket of a bus the daemon says it listens on ("unix:path=…,guid=…").
QByteArray pathIn(const QString& address)
{
    return SessionBus::unixSockets(address, QString()).sockets.value(0);
}

} // namespace

// The addresses a session gives its clients, and the sockets a client tries, in its order, before
// it goes on to an entry of another kind.
TEST(SessionBusAddress, TheUnixSocketsAClientTriesInOrder)
{
    using Entries = SessionBus::UnixEntries;
    const struct {
        const char* address;
        Entries entries;
    } cases[] = {
        {"unix:path=/run/user/1000/bus", {{"/run/user/1000/bus"}, false}},
        {"unix:path=/tmp/a%20b%2cc,guid=0123456789abcdef", {{"/tmp/a b,c"}, false}},
        {"unix:guid=0123,abstract=/tmp/dbus-XYZ", {{QByteArray("\0/tmp/dbus-XYZ", 14)}, false}},
        {"unix:runtime=yes", {{"/run/user/7/bus"}, false}},
        {"unix:path=/a;unix:path=/b", {{"/a", "/b"}, false}},
        // Where a server listens, not where a client connects: skipped.
        {"unix:tmpdir=/tmp;unix:path=/b", {{"/b"}, false}},
        // A client tries the sockets before a TCP entry first: a socket that takes it holds it.
        {"unix:path=/a;tcp:host=localhost,port=7000", {{"/a"}, true}},
        {"unix:path=/a;unix:abstract=b;autolaunch:;unix:path=/c", {{"/a", QByteArray("\0b", 2)}, true}},
        {"tcp:host=localhost,port=7000", {{}, true}},
        {"autolaunch:", {{}, true}},
        // An entry without a method spoils the whole address: nothing to reach.
        {"unix:path=/a;nonsense", {{}, false}},
        {"unix:path=/a;tcp:host=localhost;nonsense", {{}, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(SessionBus::unixSockets(QString::fromLatin1(c.address), QStringLiteral("/run/user/7")), c.entries);
    }
}

TEST(SessionBusAddress, WithoutAnAddressTheRuntimeFoldersSocketIsTheBus)
{
    TempHome home;
    FixtureTree runtime;
    ScopedEnv unset("DBUS_SESSION_BUS_ADDRESS", QByteArray());
    EXPECT_EQ(SessionBus::sessionAddress(runtime.root()), QString()) << "no socket there: a client would start a bus of its own";
    DeafListener listener(runtime.path("bus"));
    ASSERT_TRUE(listener.isListening());
    EXPECT_EQ(SessionBus::sessionAddress(runtime.root()), QStringLiteral("unix:path=") + runtime.path("bus"));
    ScopedEnv given("DBUS_SESSION_BUS_ADDRESS", "unix:path=/elsewhere");
    EXPECT_EQ(SessionBus::sessionAddress(runtime.root()), QStringLiteral("unix:path=/elsewhere"));
}

// A running bus answers at once; a stopped one, or a socket nobody reads, is found silent by the
// deadline; where nothing listens, a client's connection fails at once.
TEST(SessionBusProbe, ABusThatDoesNotAnswerIsFoundSilentByTheDeadline)
{
    enum class Stand { running, stopped, deaf, nothing, notASocket };
    const struct {
        const char* name;
        Stand stand;
        Reach reach;
    } cases[] = {
        {"a running bus", Stand::running, Reach::answers},
        {"a stopped bus", Stand::stopped, Reach::silent},
        {"a socket that is never read", Stand::deaf, Reach::silent},
        {"nothing at the address", Stand::nothing, Reach::absent},
        {"a file at the address", Stand::notASocket, Reach::absent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureTree runtime;
        std::optional<PrivateBus> bus;
        std::optional<DeafListener> deaf;
        QByteArray path = QFile::encodeName(runtime.path("bus"));
        if (c.stand == Stand::running || c.stand == Stand::stopped) {
            bus.emplace();
            ASSERT_FALSE(bus->address().isEmpty()) << "no dbus-daemon";
            path = pathIn(bus->address());
            if (c.stand == Stand::stopped) {
                ASSERT_TRUE(bus->stop());
            }
        } else if (c.stand == Stand::deaf) {
            deaf.emplace(runtime.path("bus"));
            ASSERT_TRUE(deaf->isListening());
        } else if (c.stand == Stand::notASocket) {
            runtime.write("bus", "");
        }
        // Generous: a running bus answers in milliseconds, whatever else the machine does.
        EXPECT_EQ(SessionBus::probeSocket(path, QDeadlineTimer(c.reach == Reach::silent ? 300 : 60000)), c.reach);
    }
}

// The whole session's answer, as a program's start asks for it.
TEST(SessionBusProbe, TheSessionsAddressIsAskedInTheClientsOrder)
{
    PrivateBus running;
    PrivateBus stopped;
    ASSERT_FALSE(running.address().isEmpty() || stopped.address().isEmpty()) << "no dbus-daemon";
    ASSERT_TRUE(stopped.stop());
    const struct {
        const char* name;
        QString address;
        Reach reach;
    } cases[] = {
        {"running", running.address(), Reach::answers},
        {"stopped", stopped.address(), Reach::silent},
        {"nowhere, then running", QStringLiteral("unix:path=/nonexistent/bus;") + running.address(), Reach::answers},
        {"nowhere, then stopped", QStringLiteral("unix:path=/nonexistent/bus;") + stopped.address(), Reach::silent},
        {"stopped, then running: a client stays with the first that takes it", stopped.address() + QLatin1Char(';') + running.address(),
         Reach::silent},
        {"stopped, then over TCP", stopped.address() + QStringLiteral(";tcp:host=127.0.0.1,port=9"), Reach::silent},
        {"running, then over TCP", running.address() + QStringLiteral(";tcp:host=127.0.0.1,port=9"), Reach::answers},
        {"nowhere, then over TCP", QStringLiteral("unix:path=/nonexistent/bus;tcp:host=127.0.0.1,port=9"), Reach::unknown},
        {"nowhere", QStringLiteral("unix:path=/nonexistent/bus"), Reach::absent},
        {"over TCP", QStringLiteral("tcp:host=127.0.0.1,port=9"), Reach::unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", c.address.toUtf8());
        const SessionBus::Probe probe = SessionBus::probe(QDeadlineTimer(c.reach == Reach::silent ? 300 : 60000));
        EXPECT_EQ(probe.reach, c.reach);
        EXPECT_EQ(probe.address, c.address);
    }
}

// Only what a bus says counts as its answer, and only whole: the mechanisms it offers, its consent
// to the user's credentials and the answer to the first call. Whatever else listens at the
// address, a client connecting there would wait until libdbus's own timeout, or for good; a bus
// that does not take the user's credentials leaves it to mechanisms that may wait for good.
TEST(SessionBusProbe, OnlyABusWholeAnswerCounts)
{
    enum class Stand { relayed, listener };
    const struct {
        const char* name;
        Stand stand;
        ScriptedListener::Script script;
        BusRelay::Behaviour relay;
        Reach reach;
    } cases[] = {
        {"a bus, through a relay", Stand::relayed, {}, {}, Reach::answers},
        {"a bus, through a relay that passes 20 bytes a second", Stand::relayed, {}, {std::chrono::milliseconds(50)},
         Reach::silent},
        {"a bus, through a relay that passes nothing after the first call", Stand::relayed, {}, {{}, true}, Reach::answers},
        {"a bus's first answer, then nothing", Stand::listener, answerOnceAsABus, {}, Reach::silent},
        {"a bus's authentication, then no answer to the first call", Stand::listener,
         [](Peer& peer) { answerAuthenticationAsABus(peer); },
         {}, Reach::silent},
        {"bytes that make no line", Stand::listener,
         [](Peer& peer) { peer.say(QByteArray::fromHex("160301020001000001fc0303a5c1e07b9d")); }, {}, Reach::silent},
        {"one byte and silence", Stand::listener, [](Peer& peer) { peer.say("R"); }, {}, Reach::silent},
        {"a line with no end", Stand::listener, [](Peer& peer) { peer.say("REJECTED EXTERNAL"); }, {}, Reach::silent},
        {"a line no bus says", Stand::listener, [](Peer& peer) { peer.say("SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n"); }, {},
         Reach::foreign},
        {"a line longer than any a bus says", Stand::listener, [](Peer& peer) { peer.say(QByteArray(20000, 'x')); }, {},
         Reach::foreign},
        {"the mechanisms, then a line no bus says for consent", Stand::listener,
         [](Peer& peer) {
             answerOnceAsABus(peer);
             peer.line();
             peer.say("DATA\r\n");
         },
         {}, Reach::foreign},
        {"the mechanisms and the consent, then bytes that are no message", Stand::listener,
         [](Peer& peer) {
             answerAuthenticationAsABus(peer, 2);
             peer.say("HTTP/1.1 400 Bad Request\r\n");
         },
         {}, Reach::foreign},
        {"no EXTERNAL among the mechanisms", Stand::listener,
         [](Peer& peer) {
             peer.line();
             peer.say("REJECTED DBUS_COOKIE_SHA1 ANONYMOUS\r\n");
         },
         {}, Reach::refused},
        {"the credentials refused", Stand::listener,
         [](Peer& peer) {
             answerOnceAsABus(peer);
             peer.line();
             peer.say("REJECTED EXTERNAL\r\n");
         },
         {}, Reach::refused},
        {"a hang-up after the mechanisms", Stand::listener,
         [](Peer& peer) {
             answerOnceAsABus(peer);
             peer.hangUp();
         },
         {}, Reach::absent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureTree runtime;
        std::optional<PrivateBus> bus;
        std::optional<BusRelay> relay;
        std::optional<ScriptedListener> listener;
        if (c.stand == Stand::relayed) {
            bus.emplace();
            ASSERT_FALSE(bus->address().isEmpty()) << "no dbus-daemon";
            relay.emplace(pathIn(bus->address()), runtime.path("bus"), c.relay);
            ASSERT_TRUE(relay->isListening());
        } else {
            listener.emplace(runtime.path("bus"), c.script);
            ASSERT_TRUE(listener->isListening());
        }
        // What says nothing whole is known so only at the deadline: a start's own for the slow
        // relay, which has more bytes to pass than 20 a second pass in it, a second for a listener
        // that has said all it says long before. The rest needs no limit of its own.
        using std::chrono::milliseconds;
        const milliseconds silence = c.stand == Stand::relayed ? SessionBus::startBound : milliseconds(1000);
        const QDeadlineTimer deadline(c.reach == Reach::silent ? silence : milliseconds(std::chrono::minutes(1)));
        EXPECT_EQ(SessionBus::probeSocket(QFile::encodeName(runtime.path("bus")), deadline), c.reach);
    }
}

// A connection to a bus that does not finish it (a daemon stopped, a listener that never reads, one
// that authenticates and never answers the first call, one that lets no one in by credentials) is
// cut at the deadline: never waited on for good, never left open for the bus library to abort on,
// and Qt's connection thread, which every connection of the process shares, is free again for the
// next. A bus that answers is connected as before. Only the bus's sockets are cut: one the process
// opens elsewhere meanwhile stays whole.
TEST(SessionBusConnection, AConnectionTheBusDoesNotFinishIsCutAtTheDeadline)
{
    enum class Stand { running, stopped, deaf, deafThroughALink, listener };
    const struct {
        const char* name;
        Stand stand;
        ScriptedListener::Script script;
        bool cut;
    } cases[] = {
        {"a running bus", Stand::running, {}, false},
        {"a stopped bus", Stand::stopped, {}, true},
        {"a socket that is never read", Stand::deaf, {}, true},
        {"a socket that is never read, its address a link to it", Stand::deafThroughALink, {}, true},
        {"a bus's authentication, then no answer to the first call", Stand::listener,
         [](Peer& peer) { answerAuthenticationAsABus(peer); }, true},
        {"only a mechanism without credentials, then nothing", Stand::listener,
         [](Peer& peer) {
             peer.line();
             peer.say("REJECTED ANONYMOUS\r\n");
         },
         true},
    };
    PrivateBus afterwards;
    ASSERT_FALSE(afterwards.address().isEmpty()) << "no dbus-daemon";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureTree runtime;
        std::optional<PrivateBus> bus;
        std::optional<DeafListener> deaf;
        std::optional<ScriptedListener> listener;
        QString address = QStringLiteral("unix:path=") + runtime.path("bus");
        if (c.stand == Stand::running || c.stand == Stand::stopped) {
            bus.emplace();
            ASSERT_FALSE(bus->address().isEmpty()) << "no dbus-daemon";
            address = bus->address();
            if (c.stand == Stand::stopped) {
                ASSERT_TRUE(bus->stop());
            }
        } else if (c.stand == Stand::deaf || c.stand == Stand::deafThroughALink) {
            deaf.emplace(runtime.path("bus"));
            ASSERT_TRUE(deaf->isListening());
            if (c.stand == Stand::deafThroughALink) {
                ASSERT_TRUE(QFile::link(runtime.path("bus"), runtime.path("link")));
                address = QStringLiteral("unix:path=") + runtime.path("link");
            }
        } else {
            listener.emplace(runtime.path("bus"), c.script);
            ASSERT_TRUE(listener->isListening());
        }
        const QString name = QStringLiteral("bounded");
        const SessionBus::Probe probe{Reach::answers, address};
        DeafListener elsewhere(runtime.path("elsewhere"));
        ASSERT_TRUE(elsewhere.isListening());
        int other = -1;
        QElapsedTimer took;
        took.start();
        // Generous for a running bus, which answers in milliseconds whatever else the machine does.
        const std::chrono::milliseconds bound = c.cut ? std::chrono::milliseconds(500) : std::chrono::milliseconds(60000);
        const SessionBus::Connection connection = SessionBus::connectWithin(
            probe,
            [&] {
                other = connectedTo(runtime.path("elsewhere"));
                return QDBusConnection::connectToBus(address, name);
            },
            QDeadlineTimer(bound));
        EXPECT_EQ(connection.cut, c.cut);
        EXPECT_EQ(connection.bus.isConnected(), !c.cut);
        ASSERT_GE(other, 0);
        EXPECT_EQ(::send(other, "x", 1, MSG_NOSIGNAL), 1) << "a socket to elsewhere was cut too";
        ::close(other);
        if (c.cut) {
            // The bound, and a margin for a sanitizer build on a busy machine, well short of
            // libdbus's own 25 s.
            EXPECT_LT(took.elapsed(), (bound + std::chrono::seconds(10)).count());
        }
        QDBusConnection::disconnectFromBus(name);
        const QDBusConnection next = QDBusConnection::connectToBus(afterwards.address(), QStringLiteral("next"));
        EXPECT_TRUE(next.isConnected()) << "Qt's connection thread is free";
        QDBusConnection::disconnectFromBus(QStringLiteral("next"));
    }
}
