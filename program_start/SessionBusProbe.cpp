#include "SessionBusProbe.h"

#include <QDBusConnection>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace SessionBus {

namespace {

constexpr char kAddressVariable[] = "DBUS_SESSION_BUS_ADDRESS";
// Where a detoured process connects: no bus can listen there, so a connection fails at once.
constexpr char kNowhere[] = "unix:path=/dev/null";

// The value of `key` in an entry's "key=value,key=value" list, its %XX escapes decoded.
std::optional<QByteArray> valueOf(const QByteArray& parameters, const QByteArray& key)
{
    for (const QByteArray& pair : parameters.split(',')) {
        const qsizetype equals = pair.indexOf('=');
        if (equals > 0 && pair.left(equals) == key)
            return QByteArray::fromPercentEncoding(pair.mid(equals + 1));
    }
    return std::nullopt;
}

int millisecondsLeft(const QDeadlineTimer& deadline)
{
    if (deadline.isForever())
        return -1;
    return int(std::clamp<qint64>(deadline.remainingTime(), 0, INT_MAX));
}

class Socket {
public:
    Socket()
        : m_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0))
    {
    }
    ~Socket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    int fd() const { return m_fd; }

private:
    int m_fd;
};

// Waits for `events` on `fd` until `deadline`; false when they did not come.
bool waitFor(int fd, short events, const QDeadlineTimer& deadline)
{
    pollfd watched{fd, events, 0};
    for (;;) {
        const int ready = ::poll(&watched, 1, millisecondsLeft(deadline));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

} // namespace

QString sessionAddress(const QString& runtimeDir)
{
    const QString given = qEnvironmentVariable(kAddressVariable);
    if (!given.isEmpty())
        return given;
    if (runtimeDir.isEmpty())
        return {};
    // libdbus takes the runtime folder's socket only when it is this user's.
    const QByteArray path = QFile::encodeName(runtimeDir + QStringLiteral("/bus"));
    struct stat status {};
    if (::stat(path.constData(), &status) != 0 || !S_ISSOCK(status.st_mode) || status.st_uid != ::getuid())
        return {};
    return QStringLiteral("unix:path=") + QString::fromUtf8(path.toPercentEncoding("/"));
}

std::optional<QList<QByteArray>> unixSockets(const QString& address, const QString& runtimeDir)
{
    QList<QByteArray> sockets;
    // Entries are tried in order until one connects, whatever went wrong with those before.
    for (const QByteArray& entry : address.toUtf8().split(';')) {
        if (entry.isEmpty())
            continue;
        const qsizetype colon = entry.indexOf(':');
        // An entry without a method spoils the whole address: no client connects with it.
        if (colon <= 0)
            return QList<QByteArray>{};
        if (entry.left(colon) != "unix")
            return std::nullopt;
        const QByteArray parameters = entry.mid(colon + 1);
        if (const std::optional<QByteArray> path = valueOf(parameters, "path"))
            sockets << *path;
        else if (const std::optional<QByteArray> name = valueOf(parameters, "abstract"))
            sockets << QByteArray(1, '\0') + *name;
        else if (valueOf(parameters, "runtime") == QByteArray("yes") && !runtimeDir.isEmpty())
            sockets << QFile::encodeName(runtimeDir + QStringLiteral("/bus"));
        // Anything else ("dir=", "tmpdir=") is for a server to listen on: a client skips it.
    }
    return sockets;
}

Reach probeSocket(const QByteArray& path, QDeadlineTimer deadline)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const bool abstract = path.startsWith('\0');
    // A file's path needs its terminating NUL inside the structure; an abstract name is counted.
    if (path.isEmpty() || size_t(path.size()) + (abstract ? 0 : 1) > sizeof address.sun_path)
        return Reach::absent;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(path.size()) + (abstract ? 0 : 1));
    const Socket socket;
    if (socket.fd() < 0)
        return Reach::unknown;
    while (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        if (errno == EINTR)
            continue;
        // A listener whose queue is full turns a connection away for now; a bus at work soon
        // takes it, one that is stopped never does.
        if (errno != EAGAIN)
            return Reach::absent;
        if (deadline.hasExpired())
            return Reach::silent;
        const int left = millisecondsLeft(deadline);
        ::poll(nullptr, 0, left < 0 ? 10 : std::min(10, left));
    }
    // A client's first words: the credentials byte, then AUTH without a mechanism, which asks for
    // the list of mechanisms; the bus answers it with REJECTED and that list.
    static constexpr char ask[] = "\0AUTH\r\n";
    if (::send(socket.fd(), ask, sizeof ask - 1, MSG_NOSIGNAL) != ssize_t(sizeof ask - 1))
        return Reach::absent;
    if (!waitFor(socket.fd(), POLLIN, deadline))
        return Reach::silent;
    char answer[64];
    ssize_t read = 0;
    do {
        read = ::recv(socket.fd(), answer, sizeof answer, 0);
    } while (read < 0 && errno == EINTR);
    // A bus that hangs up on a client has no connection to give it either.
    return read > 0 ? Reach::answers : Reach::absent;
}

Probe probe(QDeadlineTimer deadline)
{
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    Probe result{Reach::unknown, sessionAddress(runtimeDir)};
    if (result.address.isEmpty())
        return result;
    const std::optional<QList<QByteArray>> sockets = unixSockets(result.address, runtimeDir);
    if (!sockets)
        return result;
    result.reach = Reach::absent;
    for (const QByteArray& socket : *sockets) {
        result.reach = probeSocket(socket, deadline);
        if (result.reach != Reach::absent)
            break;
    }
    return result;
}

Detour::Detour(const Probe& probe)
{
    if (probe.reach != Reach::silent)
        return;
    if (qEnvironmentVariableIsSet(kAddressVariable))
        m_address = qgetenv(kAddressVariable);
    qputenv(kAddressVariable, kNowhere);
    m_diverted = true;
}

Detour::~Detour()
{
    restore();
}

void Detour::settle()
{
    if (!m_diverted)
        return;
    (void)QDBusConnection::sessionBus();
    restore();
}

void Detour::restore()
{
    if (!m_diverted)
        return;
    m_diverted = false;
    if (m_address)
        qputenv(kAddressVariable, *m_address);
    else
        qunsetenv(kAddressVariable);
}

QString whyUnusable(const Probe& probe)
{
    switch (probe.reach) {
    case Reach::silent:
        return QStringLiteral("the session bus (%1) did not answer").arg(probe.address);
    case Reach::absent:
        return QStringLiteral("there is no session bus at %1").arg(probe.address);
    case Reach::answers:
    case Reach::unknown:
        break;
    }
    if (probe.address.isEmpty())
        return QStringLiteral("there is no session bus");
    return QStringLiteral("the session bus (%1) could not be used").arg(probe.address);
}

} // namespace SessionBus
