// Whether the session bus answers, learnt before either program connects to it: a bus daemon that
// is stopped takes connections and never answers, and a connection made to it waits for good.
#include "SessionBusProbe.h"

#include "support/BusRelay.h"
#include "support/DroppingTcpListener.h"
#include "support/FixtureTree.h"
#include "support/PrivateBus.h"
#include "support/ScriptedListener.h"
#include "support/TempHome.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using SessionBus::Reach;

// A socket that takes connections into its queue and never reads them: what a bus daemon that is
// stopped looks like from outside.
class DeafListener {
public:
    // `backlog` 0 keeps one connection in the queue, which is full from then on.
    explicit DeafListener(const QString& path, int backlog = 8)
        : m_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        m_listening = ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && ::listen(m_fd, backlog) == 0;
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

// A TCP listener on the loopback interface whose queue takes connections, which it never reads.
class TcpListener {
public:
    TcpListener()
        : m_fd(listenOnLoopback(8, m_port))
    {
    }
    ~TcpListener()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    int port() const { return m_port; }

private:
    // Before the descriptor: making that sets the port.
    int m_port = 0;
    int m_fd;
};

// A TCP connection to the loopback interface's `port`, or -1.
int tcpConnectedTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(quint16(port));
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
    enum class Stand { running, stopped, anotherUsers, deaf, nothing, notASocket };
    const struct {
        const char* name;
        Stand stand;
        Reach reach;
    } cases[] = {
        {"a running bus", Stand::running, Reach::answers},
        {"a stopped bus", Stand::stopped, Reach::silent},
        // It takes this user's credentials, then closes the connection once the client has begun.
        {"another user's bus", Stand::anotherUsers, Reach::refused},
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
        if (c.stand == Stand::running || c.stand == Stand::stopped || c.stand == Stand::anotherUsers) {
            bus.emplace(c.stand == Stand::anotherUsers ? PrivateBus::anotherUsersConfiguration : PrivateBus::testConfiguration);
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
    // No bus in the runtime folder.
    FixtureTree runtime;
    ScopedEnv runtimeDir("XDG_RUNTIME_DIR", QFile::encodeName(runtime.root()));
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
        // A client would start a bus of its own for the display, and wait for it without a bound.
        {"no address, and no bus in the runtime folder", QString(), Reach::noAddress},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", c.address.toUtf8());
        const SessionBus::Probe probe = SessionBus::probe(QDeadlineTimer(c.reach == Reach::silent ? 300 : 60000));
        EXPECT_EQ(probe.reach, c.reach);
        EXPECT_EQ(probe.address, c.address);
        EXPECT_EQ(SessionBus::holdsAClient(probe), c.reach == Reach::silent || c.reach == Reach::noAddress);
    }
}

// Who listens where the address leads is known by the process that listens and the name it bound,
// as each connection to it finds them: the same whichever way the address leads there.
TEST(SessionBusProbe, TheListenerIsKnownByWhoItIsHoweverTheAddressLeadsThere)
{
    enum class Way { itsPath, symbolicLink, folderThroughALink, hardLinkTheBoundNameRemoved, relativeName, abstractName };
    const struct {
        const char* name;
        Way way;
    } cases[] = {
        {"its path", Way::itsPath},
        {"a symbolic link to its socket", Way::symbolicLink},
        {"its folder through a symbolic link", Way::folderThroughALink},
        {"another name of its socket, the name it bound removed", Way::hardLinkTheBoundNameRemoved},
        {"a name relative to its own folder", Way::relativeName},
        {"an abstract name", Way::abstractName},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureTree elsewhere;
        const PrivateBus::Binding binding = c.way == Way::relativeName ? PrivateBus::Binding::relativePath
            : c.way == Way::abstractName                                  ? PrivateBus::Binding::abstractName
                                                                          : PrivateBus::Binding::path;
        PrivateBus bus(PrivateBus::testConfiguration, binding);
        ASSERT_FALSE(bus.address().isEmpty()) << "no dbus-daemon";
        const QByteArray socket = QFile::encodeName(bus.folder() + QStringLiteral("/bus"));
        QByteArray bound = c.way == Way::relativeName ? QByteArray("bus") : socket;
        QString address = bus.address();
        if (c.way == Way::abstractName) {
            bound.prepend('\0');
        } else if (c.way == Way::symbolicLink) {
            ASSERT_EQ(::symlink(socket.constData(), QFile::encodeName(elsewhere.path("link")).constData()), 0);
            address = QStringLiteral("unix:path=") + elsewhere.path("link");
        } else if (c.way == Way::folderThroughALink) {
            ASSERT_EQ(::symlink(QFile::encodeName(bus.folder()).constData(), QFile::encodeName(elsewhere.path("folder")).constData()), 0);
            address = QStringLiteral("unix:path=") + elsewhere.path("folder") + QStringLiteral("/bus");
        } else if (c.way == Way::hardLinkTheBoundNameRemoved) {
            ASSERT_EQ(::link(socket.constData(), QFile::encodeName(elsewhere.path("other")).constData()), 0);
            ASSERT_EQ(::unlink(socket.constData()), 0);
            address = QStringLiteral("unix:path=") + elsewhere.path("other");
        }
        ScopedEnv given("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        // Generous: a running bus answers in milliseconds, whatever else the machine does.
        const SessionBus::Probe probe = SessionBus::probe(QDeadlineTimer(60000));
        EXPECT_EQ(probe.reach, Reach::answers);
        ASSERT_TRUE(probe.listener.has_value());
        EXPECT_EQ(probe.listener->pid, pid_t(bus.processId()));
        EXPECT_EQ(probe.listener->name, bound);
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
        // As a daemon does with a user it does not let in (another user's bus).
        {"the credentials taken, then a hang-up once the client has begun", Stand::listener,
         [](Peer& peer) {
             answerAuthenticationAsABus(peer);
             peer.hangUp();
         },
         {}, Reach::refused},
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
// that authenticates and never answers the first call, one that lets no one in by credentials, one
// whose queue is full, a TCP listener that drops the attempt) is cut at the deadline: never waited
// on for good, never left open for the bus library to abort on, and Qt's connection thread, which
// every connection of the process shares, is free again for the next. A bus that answers is
// connected as before. Only the bus's sockets are cut, matched by who listens at their other end:
// a unix connection elsewhere, a TCP connection and a socketpair the process opens meanwhile on
// another thread stay whole, however the address names the bus.
TEST(SessionBusConnection, AConnectionTheBusDoesNotFinishIsCutAtTheDeadline)
{
    enum class Stand { running, stopped, stoppedRelativeName, deaf, deafThroughALink, fullQueue, listener, droppingTcp };
    const struct {
        const char* name;
        Stand stand;
        ScriptedListener::Script script;
        bool cut;
    } cases[] = {
        {"a running bus", Stand::running, {}, false},
        {"a stopped bus", Stand::stopped, {}, true},
        {"a stopped bus, bound by a name relative to its own folder", Stand::stoppedRelativeName, {}, true},
        {"a socket that is never read", Stand::deaf, {}, true},
        {"a socket that is never read, its address a link to it", Stand::deafThroughALink, {}, true},
        {"a socket whose queue is full", Stand::fullQueue, {}, true},
        {"a bus's authentication, then no answer to the first call", Stand::listener,
         [](Peer& peer) { answerAuthenticationAsABus(peer); }, true},
        {"only a mechanism without credentials, then nothing", Stand::listener,
         [](Peer& peer) {
             peer.line();
             peer.say("REJECTED ANONYMOUS\r\n");
         },
         true},
        {"a TCP listener that drops connection attempts", Stand::droppingTcp, {}, true},
    };
    PrivateBus afterwards;
    ASSERT_FALSE(afterwards.address().isEmpty()) << "no dbus-daemon";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureTree runtime;
        std::optional<PrivateBus> bus;
        std::optional<DeafListener> deaf;
        std::optional<ScriptedListener> listener;
        std::optional<DroppingTcpListener> tcp;
        QString address = QStringLiteral("unix:path=") + runtime.path("bus");
        if (c.stand == Stand::running || c.stand == Stand::stopped || c.stand == Stand::stoppedRelativeName) {
            bus.emplace(PrivateBus::testConfiguration,
                        c.stand == Stand::stoppedRelativeName ? PrivateBus::Binding::relativePath : PrivateBus::Binding::path);
            ASSERT_FALSE(bus->address().isEmpty()) << "no dbus-daemon";
            address = bus->address();
        } else if (c.stand == Stand::deaf || c.stand == Stand::deafThroughALink || c.stand == Stand::fullQueue) {
            deaf.emplace(runtime.path("bus"), c.stand == Stand::fullQueue ? 0 : 8);
            ASSERT_TRUE(deaf->isListening());
            if (c.stand == Stand::deafThroughALink) {
                ASSERT_TRUE(QFile::link(runtime.path("bus"), runtime.path("link")));
                address = QStringLiteral("unix:path=") + runtime.path("link");
            }
        } else if (c.stand == Stand::droppingTcp) {
            tcp.emplace();
            ASSERT_TRUE(tcp->isListening());
            address = tcp->address();
        } else {
            listener.emplace(runtime.path("bus"), c.script);
            ASSERT_TRUE(listener->isListening());
        }
        // The start's look at the bus, which a bus answered before it froze; a listener that never
        // answers is met there all the same (and one whose queue holds one has it full from then).
        SessionBus::Probe probe;
        {
            ScopedEnv given("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
            probe = SessionBus::probe(QDeadlineTimer(c.stand == Stand::running || bus ? 60000 : 200));
        }
        if (bus && c.stand != Stand::running) {
            ASSERT_EQ(probe.reach, Reach::answers);
            ASSERT_TRUE(bus->stop());
        }
        probe.reach = Reach::answers;
        const QString name = QStringLiteral("bounded");
        DeafListener elsewhere(runtime.path("elsewhere"));
        ASSERT_TRUE(elsewhere.isListening());
        const TcpListener tcpElsewhere;
        ASSERT_GT(tcpElsewhere.port(), 0);
        int other = -1;
        int otherTcp = -1;
        int pair[2] = {-1, -1};
        QElapsedTimer took;
        took.start();
        // Generous for a running bus, which answers in milliseconds whatever else the machine does.
        const std::chrono::milliseconds bound = c.cut ? std::chrono::milliseconds(500) : std::chrono::milliseconds(60000);
        const SessionBus::Connection connection = SessionBus::connectWithin(
            probe,
            [&] {
                // Sockets the process opens elsewhere meanwhile, on another thread.
                other = connectedTo(runtime.path("elsewhere"));
                otherTcp = tcpConnectedTo(tcpElsewhere.port());
                ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
                return QDBusConnection::connectToBus(address, name);
            },
            QDeadlineTimer(bound));
        EXPECT_EQ(connection.cut, c.cut);
        EXPECT_EQ(connection.bus.isConnected(), !c.cut);
        ASSERT_GE(other, 0);
        ASSERT_GE(otherTcp, 0);
        ASSERT_GE(pair[0], 0);
        EXPECT_EQ(::send(other, "x", 1, MSG_NOSIGNAL), 1) << "a socket to elsewhere was cut too";
        EXPECT_EQ(::send(otherTcp, "x", 1, MSG_NOSIGNAL), 1) << "a TCP connection elsewhere was cut too";
        EXPECT_EQ(::send(pair[0], "x", 1, MSG_NOSIGNAL), 1) << "a socketpair was cut too";
        EXPECT_EQ(::send(pair[1], "x", 1, MSG_NOSIGNAL), 1) << "a socketpair was cut too";
        for (const int fd : {other, otherTcp, pair[0], pair[1]})
            ::close(fd);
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

// The uses of the bus before the event loop runs are watched: a bus that stops answering while the
// start makes calls that wait on it (Qt's tray icon and accessibility bridge do) is cut off once
// the start's deadline has passed and the watch's question has gone unanswered a while, and each
// call that waits on it ends at once, as do the process's other connections to it; the watch says
// so. A bus that answers is never cut, however long the start goes on past its deadline.
TEST(SessionBusStartWatch, ABusThatStopsAnsweringIsCutOffAndOneThatAnswersIsNot)
{
    enum class Stop { never, beforeTheDeadline, afterTheDeadline };
    const struct {
        const char* name;
        Stop stop;
    } cases[] = {
        {"a bus that answers, the start past its deadline", Stop::never},
        {"a bus stopped before the deadline, a call waiting on it", Stop::beforeTheDeadline},
        {"a bus stopped after the deadline, a call waiting on it", Stop::afterTheDeadline},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrivateBus bus;
        ASSERT_FALSE(bus.address().isEmpty()) << "no dbus-daemon";
        SessionBus::Probe probe;
        {
            ScopedEnv given("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
            probe = SessionBus::probe(QDeadlineTimer(60000));
        }
        ASSERT_EQ(probe.reach, Reach::answers);
        const QString watchedName = QStringLiteral("watched");
        const QString otherName = QStringLiteral("other");
        {
            const QDBusConnection watched = QDBusConnection::connectToBus(bus.address(), watchedName);
            const QDBusConnection other = QDBusConnection::connectToBus(bus.address(), otherName);
            ASSERT_TRUE(watched.isConnected() && other.isConnected());
            const std::chrono::milliseconds deadline(500);
            SessionBus::StartWatch watch(probe, watched, QDeadlineTimer(deadline));
            QElapsedTimer since;
            since.start();
            // A call that waits, as Qt's parts make them.
            const auto call = [&watched] {
                QDBusMessage owner = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                                    QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
                owner << QStringLiteral("org.freedesktop.DBus");
                return watched.call(owner, QDBus::Block);
            };
            // Calls answered all along: well past the deadline and the watch's grace where the bus
            // goes on answering, past the deadline and a grace where it stops after.
            const std::chrono::milliseconds answering = c.stop == Stop::never ? deadline + 2 * SessionBus::StartWatch::answerGrace
                : c.stop == Stop::afterTheDeadline                          ? deadline + SessionBus::StartWatch::answerGrace
                                                                            : std::chrono::milliseconds(0);
            while (since.elapsed() < answering.count())
                ASSERT_EQ(call().type(), QDBusMessage::ReplyMessage);
            if (c.stop != Stop::never) {
                ASSERT_TRUE(bus.stop());
                QElapsedTimer waited;
                waited.start();
                EXPECT_EQ(call().type(), QDBusMessage::ErrorMessage);
                // The deadline or the grace, whichever ends later, and a margin for a sanitizer build
                // on a busy machine, well short of libdbus's own 25 s.
                EXPECT_LT(waited.elapsed(), (deadline + SessionBus::StartWatch::answerGrace + std::chrono::seconds(10)).count());
            }
            EXPECT_EQ(watch.end(), c.stop != Stop::never);
            EXPECT_EQ(watched.isConnected(), c.stop == Stop::never);
            EXPECT_EQ(other.isConnected(), c.stop == Stop::never) << "the process's other connection to the bus goes with it";
        }
        QDBusConnection::disconnectFromBus(watchedName);
        QDBusConnection::disconnectFromBus(otherName);
    }
}
