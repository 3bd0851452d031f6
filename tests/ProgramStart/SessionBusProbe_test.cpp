// Whether the session bus answers, learnt before either program connects to it: a bus daemon that
// is stopped takes connections and never answers, and a connection made to it waits for good.
#include "SessionBusProbe.h"

#include "support/FixtureTree.h"
#include "support/PrivateBus.h"
#include "support/TempHome.h"

#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QFile>

#include <gtest/gtest.h>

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

// The socket of a bus the daemon says it listens on ("unix:path=…,guid=…").
QByteArray pathIn(const QString& address)
{
    return SessionBus::unixSockets(address, QString()).value_or(QList<QByteArray>()).value(0);
}

} // namespace

// The addresses a session gives its clients, and the sockets a client tries, in its order.
TEST(SessionBusAddress, TheUnixSocketsAClientTriesInOrder)
{
    const struct {
        const char* address;
        std::optional<QList<QByteArray>> sockets;
    } cases[] = {
        {"unix:path=/run/user/1000/bus", QList<QByteArray>{"/run/user/1000/bus"}},
        {"unix:path=/tmp/a%20b%2cc,guid=0123456789abcdef", QList<QByteArray>{"/tmp/a b,c"}},
        {"unix:guid=0123,abstract=/tmp/dbus-XYZ", QList<QByteArray>{QByteArray("\0/tmp/dbus-XYZ", 14)}},
        {"unix:runtime=yes", QList<QByteArray>{"/run/user/7/bus"}},
        {"unix:path=/a;unix:path=/b", QList<QByteArray>{"/a", "/b"}},
        // Where a server listens, not where a client connects: skipped.
        {"unix:tmpdir=/tmp;unix:path=/b", QList<QByteArray>{"/b"}},
        // A client reaches a TCP bus once the sockets before it fail: not for this probe to judge.
        {"unix:path=/a;tcp:host=localhost,port=7000", std::nullopt},
        {"tcp:host=localhost,port=7000", std::nullopt},
        {"autolaunch:", std::nullopt},
        // An entry without a method spoils the whole address: nothing to reach.
        {"unix:path=/a;nonsense", QList<QByteArray>{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(SessionBus::unixSockets(QString::fromLatin1(c.address), QStringLiteral("/run/user/7")), c.sockets);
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
