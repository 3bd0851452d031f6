#include "SessionBusProbe.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <future>
#include <set>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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

// A bus's authentication lines are a few dozen bytes: what runs on far longer without a line end
// is no bus talking.
constexpr qsizetype kLongestLine = 16 * 1024;
// What the first message a bus sends, the answer to Hello, may be: a few hundred bytes.
constexpr quint32 kLargestFirstMessage = 64 * 1024;

void appendUint32(QByteArray& bytes, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes.append(char((value >> (8 * i)) & 0xff));
}

quint32 uint32At(const QByteArray& bytes, qsizetype offset, bool littleEndian)
{
    quint32 value = 0;
    for (int i = 0; i < 4; ++i) {
        const auto byte = quint32(quint8(bytes.at(offset + (littleEndian ? i : 3 - i))));
        value |= byte << (8 * i);
    }
    return value;
}

// The first call every client makes, which the bus answers with the client's name: a method
// call, little-endian, serial 1, no body, and the header fields path, interface, member and
// destination, each a structure aligned to 8 bytes (the bus protocol's message format).
QByteArray helloCall()
{
    QByteArray fields;
    const auto field = [&fields](char code, char type, const QByteArray& value) {
        while (fields.size() % 8 != 0)
            fields.append('\0');
        fields.append(code).append('\1').append(type).append('\0');
        appendUint32(fields, quint32(value.size()));
        fields.append(value).append('\0');
    };
    field(1, 'o', "/org/freedesktop/DBus");
    field(2, 's', "org.freedesktop.DBus");
    field(3, 's', "Hello");
    field(6, 's', "org.freedesktop.DBus");
    QByteArray message("l\1\0\1", 4);
    appendUint32(message, 0);
    appendUint32(message, 1);
    appendUint32(message, quint32(fields.size()));
    message.append(fields);
    while (message.size() % 8 != 0)
        message.append('\0');
    return message;
}

// What a client says to the bus on a connected socket, and what it waits for, each step by one
// deadline.
class Conversation {
public:
    Conversation(int fd, const QDeadlineTimer& deadline)
        : m_fd(fd)
        , m_deadline(deadline)
    {
    }

    Reach reach()
    {
        // A client's first words: the credentials byte, then AUTH without a mechanism, which asks
        // for the list of mechanisms; a bus answers with REJECTED and that list.
        if (!send(QByteArray("\0AUTH\r\n", 7)))
            return m_failure;
        const std::optional<QList<QByteArray>> offered = line();
        if (!offered)
            return m_failure;
        if (offered->value(0) != "REJECTED")
            return Reach::foreign;
        // The bus library goes on from EXTERNAL to mechanisms whose exchanges it waits on without
        // a bound (a cookie in the home folder, an anonymous login), so a bus that does not let
        // this user in by its credentials is not one a client can be sure to get past.
        if (!offered->contains("EXTERNAL"))
            return Reach::refused;
        if (!send("AUTH EXTERNAL " + QByteArray::number(::getuid()).toHex() + "\r\n"))
            return m_failure;
        const std::optional<QList<QByteArray>> consent = line();
        if (!consent)
            return m_failure;
        if (consent->value(0) == "REJECTED" || consent->value(0) == "ERROR")
            return Reach::refused;
        if (consent->value(0) != "OK")
            return Reach::foreign;
        // A bus daemon takes the credentials of any user, and closes the connection of one it does
        // not let in once the client has begun (another user's bus, after su or sudo).
        m_consented = true;
        if (!send("BEGIN\r\n" + helloCall()))
            return m_failure;
        return firstMessage();
    }

private:
    bool send(const QByteArray& bytes)
    {
        for (qsizetype sent = 0; sent < bytes.size();) {
            const ssize_t written = ::send(m_fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (written > 0) {
                sent += written;
                continue;
            }
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0 && errno != EAGAIN) {
                m_failure = hungUp();
                return false;
            }
            if (!waitFor(m_fd, POLLOUT, m_deadline)) {
                m_failure = Reach::silent;
                return false;
            }
        }
        return true;
    }

    // Reads more of what the bus says into m_heard; false when the bus hung up or the deadline
    // passed first (m_failure says which).
    bool hearMore()
    {
        for (;;) {
            char chunk[512];
            const ssize_t read = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (read > 0) {
                m_heard.append(chunk, read);
                return true;
            }
            if (read < 0 && errno == EINTR)
                continue;
            if (read == 0 || errno != EAGAIN) {
                m_failure = hungUp();
                return false;
            }
            if (!waitFor(m_fd, POLLIN, m_deadline)) {
                m_failure = Reach::silent;
                return false;
            }
        }
    }

    // What a bus that hangs up on the client is: one that has no connection to give it, or, once
    // it has taken the user's credentials, one that does not let this user in.
    Reach hungUp() const { return m_consented ? Reach::refused : Reach::absent; }

    // The next whole line, its words; nothing when none came whole (m_failure says why).
    std::optional<QList<QByteArray>> line()
    {
        for (;;) {
            const qsizetype end = m_heard.indexOf("\r\n");
            if (end >= 0) {
                const QByteArray words = m_heard.left(end);
                m_heard.remove(0, end + 2);
                return words.split(' ');
            }
            if (m_heard.size() > kLongestLine) {
                m_failure = Reach::foreign;
                return std::nullopt;
            }
            if (!hearMore())
                return std::nullopt;
        }
    }

    // The answer to Hello, the first message a bus sends: a method return or an error.
    Reach firstMessage()
    {
        constexpr qsizetype fixedHeader = 16;
        while (m_heard.size() < fixedHeader) {
            if (!hearMore())
                return m_failure;
        }
        const char order = m_heard.at(0);
        const auto type = quint8(m_heard.at(1));
        constexpr quint8 methodReturn = 2;
        constexpr quint8 error = 3;
        if ((order != 'l' && order != 'B') || (type != methodReturn && type != error) || m_heard.at(3) != 1)
            return Reach::foreign;
        const bool little = order == 'l';
        const quint32 body = uint32At(m_heard, 4, little);
        const quint32 fields = uint32At(m_heard, 12, little);
        if (body > kLargestFirstMessage || fields > kLargestFirstMessage)
            return Reach::foreign;
        const qsizetype whole = fixedHeader + ((qsizetype(fields) + 7) & ~qsizetype(7)) + qsizetype(body);
        while (m_heard.size() < whole) {
            if (!hearMore())
                return m_failure;
        }
        return Reach::answers;
    }

    int m_fd;
    QDeadlineTimer m_deadline;
    QByteArray m_heard;
    Reach m_failure = Reach::silent;
    bool m_consented = false;
};

// Who listens at the other end of the connected unix socket `fd`; nothing for a socket that is
// not one, or whose other end is no listener's (one of a socketpair, which has no name).
std::optional<Listener> listenerOf(int fd)
{
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.ss_family != AF_UNIX)
        return std::nullopt;
    const auto* const named = reinterpret_cast<const sockaddr_un*>(&peer);
    const auto size = qsizetype(length) - qsizetype(offsetof(sockaddr_un, sun_path));
    if (size <= 0)
        return std::nullopt;
    QByteArray name(named->sun_path, size);
    // A file's path comes with its terminating NUL; an abstract name starts with one.
    if (!name.startsWith('\0'))
        name.truncate(qsizetype(::strnlen(name.constData(), size_t(name.size()))));
    ucred credentials{};
    socklen_t credentialsLength = sizeof credentials;
    if (name.isEmpty() || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &credentialsLength) != 0)
        return std::nullopt;
    return Listener{credentials.pid, name};
}

// How often the sockets of a connection given up on are looked for again until it has ended.
constexpr std::chrono::milliseconds kCutInterval{20};

// Calls `visit(number)` for each entry of a folder of /proc named by a number (a descriptor, a
// thread).
template <typename Visit>
void forEachNumberedEntry(const char* path, const Visit& visit)
{
    DIR* const folder = ::opendir(path);
    if (folder == nullptr)
        return;
    while (const dirent* entry = ::readdir(folder)) {
        char* end = nullptr;
        const long number = std::strtol(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == '\0')
            visit(number);
    }
    ::closedir(folder);
}

// Calls `visit(fd, inode)` for each socket the process has open (the folder read is no socket).
template <typename Visit>
void forEachSocket(const Visit& visit)
{
    forEachNumberedEntry("/proc/self/fd", [&](long fd) {
        struct stat status {};
        if (::fstat(int(fd), &status) == 0 && S_ISSOCK(status.st_mode))
            visit(int(fd), status.st_ino);
    });
}

std::set<ino_t> openSockets()
{
    std::set<ino_t> sockets;
    forEachSocket([&sockets](int, ino_t inode) { sockets.insert(inode); });
    return sockets;
}

// A TCP endpoint an address names ("tcp:host=127.0.0.1,port=7000", "nonce-tcp:" alike).
struct TcpEntry {
    QByteArray host;
    quint16 port = 0;
};

std::vector<TcpEntry> tcpEntries(const QString& address)
{
    std::vector<TcpEntry> entries;
    for (const QByteArray& entry : address.toUtf8().split(';')) {
        const qsizetype colon = entry.indexOf(':');
        const QByteArray method = entry.left(colon);
        if (colon <= 0 || (method != "tcp" && method != "nonce-tcp"))
            continue;
        const QByteArray parameters = entry.mid(colon + 1);
        bool isNumber = false;
        const uint port = valueOf(parameters, "port").value_or(QByteArray()).toUInt(&isNumber);
        if (isNumber && port > 0 && port <= 0xffff)
            entries.push_back({valueOf(parameters, "host").value_or(QByteArray()), quint16(port)});
    }
    return entries;
}

// Whether the TCP peer `peer` is where `entry` leads: the port it names, and the host where the
// entry names one by its number (a name may stand for any of its numbers).
bool isAt(const sockaddr_storage& peer, const TcpEntry& entry)
{
    if (peer.ss_family == AF_INET) {
        const auto* const v4 = reinterpret_cast<const sockaddr_in*>(&peer);
        in_addr host{};
        return ntohs(v4->sin_port) == entry.port
            && (::inet_pton(AF_INET, entry.host.constData(), &host) != 1 || host.s_addr == v4->sin_addr.s_addr);
    }
    if (peer.ss_family == AF_INET6) {
        const auto* const v6 = reinterpret_cast<const sockaddr_in6*>(&peer);
        in6_addr host{};
        return ntohs(v6->sin6_port) == entry.port
            && (::inet_pton(AF_INET6, entry.host.constData(), &host) != 1
                || std::memcmp(&host, &v6->sin6_addr, sizeof host) == 0);
    }
    return false;
}

// Which of the process's sockets lead to the bus a probe looked at: a unix connection to the
// listener the probe met, or, where the address names TCP entries, a TCP connection to one of
// them. Never a socketpair, nor a socket to anything else.
class BusSockets {
public:
    explicit BusSockets(const Probe& probe)
        : m_listener(probe.listener)
        , m_tcp(tcpEntries(probe.address))
    {
    }

    bool leadsToTheBus(int fd) const
    {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
            return false;
        if (peer.ss_family == AF_UNIX)
            return m_listener && listenerOf(fd) == m_listener;
        return std::any_of(m_tcp.begin(), m_tcp.end(), [&peer](const TcpEntry& entry) { return isAt(peer, entry); });
    }

private:
    std::optional<Listener> m_listener;
    std::vector<TcpEntry> m_tcp;
};

// Shuts down the sockets to the bus, those opened since `before` where it is given: the bus
// library reads their end and closes its connection, whatever it was waiting for on them.
void cutSockets(const BusSockets& bus, const std::set<ino_t>* before)
{
    forEachSocket([&](int fd, ino_t inode) {
        if ((before == nullptr || before->count(inode) == 0) && bus.leadsToTheBus(fd))
            ::shutdown(fd, SHUT_RDWR);
    });
}

// The thread on which Qt makes and serves every bus connection of the process, by its name.
constexpr char kBusThreadName[] = "QDBusConnection";

// The signal that wakes that thread from a connect() it waits in, whose handler does nothing.
int wakeSignal()
{
    return SIGRTMIN + 3;
}

// Whether wakeSignal() has this file's handler, installed now where the signal had none; left
// alone where the process gave it one of its own.
bool wakeSignalHandled()
{
    static const bool handled = [] {
        struct sigaction current {};
        if (::sigaction(wakeSignal(), nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0
            || current.sa_handler != SIG_DFL)
            return false;
        struct sigaction wake {};
        wake.sa_handler = [](int) {};
        // The interrupted connect() starts again, and now finds its socket non-blocking.
        wake.sa_flags = SA_RESTART;
        sigemptyset(&wake.sa_mask);
        return ::sigaction(wakeSignal(), &wake, nullptr) == 0;
    }();
    return handled;
}

// Ends each connect() the bus library still waits in on a socket opened since `before`: to a
// listener whose queue is full (the kernel holds the connect until the listener takes one, which a
// stopped bus never does) or to a TCP peer that drops the attempt (held until the kernel gives up,
// two minutes on). Shutting such a socket down does not wake the connect(); made non-blocking and
// woken by a signal, the connect() starts again, gives up at once, and the bus library takes that
// as a connection refused.
void endConnectsSince(const std::set<ino_t>& before)
{
    forEachNumberedEntry("/proc/self/task", [&](long thread) {
        QFile name(QStringLiteral("/proc/self/task/%1/comm").arg(thread));
        if (!name.open(QIODevice::ReadOnly) || name.readAll().trimmed() != kBusThreadName)
            return;
        // The system call the thread waits in, with its arguments: "42 0x9 0x7ffc… 0x6e …".
        QFile call(QStringLiteral("/proc/self/task/%1/syscall").arg(thread));
        if (!call.open(QIODevice::ReadOnly))
            return;
        const QList<QByteArray> words = call.readAll().simplified().split(' ');
        bool isNumber = false;
        if (words.size() < 2 || words[0].toLong(&isNumber) != SYS_connect || !isNumber)
            return;
        const int fd = int(words[1].toLong(&isNumber, 16));
        struct stat status {};
        if (!isNumber || ::fstat(fd, &status) != 0 || !S_ISSOCK(status.st_mode) || before.count(status.st_ino) != 0)
            return;
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0 || !wakeSignalHandled())
            return;
        ::syscall(SYS_tgkill, ::getpid(), pid_t(thread), wakeSignal());
    });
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

UnixEntries unixSockets(const QString& address, const QString& runtimeDir)
{
    UnixEntries entries;
    // Entries are tried in order until one connects, whatever went wrong with those before.
    for (const QByteArray& entry : address.toUtf8().split(';')) {
        if (entry.isEmpty())
            continue;
        const qsizetype colon = entry.indexOf(':');
        // An entry without a method spoils the whole address: no client connects with it.
        if (colon <= 0)
            return {};
        if (entry.left(colon) != "unix") {
            entries.otherFollows = true;
            // The rest is still read: an entry without a method after it spoils it all the same.
            continue;
        }
        if (entries.otherFollows)
            continue;
        const QByteArray parameters = entry.mid(colon + 1);
        if (const std::optional<QByteArray> path = valueOf(parameters, "path"))
            entries.sockets << *path;
        else if (const std::optional<QByteArray> name = valueOf(parameters, "abstract"))
            entries.sockets << QByteArray(1, '\0') + *name;
        else if (valueOf(parameters, "runtime") == QByteArray("yes") && !runtimeDir.isEmpty())
            entries.sockets << QFile::encodeName(runtimeDir + QStringLiteral("/bus"));
        // Anything else ("dir=", "tmpdir=") is for a server to listen on: a client skips it.
    }
    return entries;
}

namespace {

// What the probe found at one socket, and who took its connection there.
struct Found {
    Reach reach = Reach::absent;
    std::optional<Listener> listener;
};

Found probeAt(const QByteArray& path, const QDeadlineTimer& deadline)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const bool abstract = path.startsWith('\0');
    // A file's path needs its terminating NUL inside the structure; an abstract name is counted.
    if (path.isEmpty() || size_t(path.size()) + (abstract ? 0 : 1) > sizeof address.sun_path)
        return {Reach::absent};
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(path.size()) + (abstract ? 0 : 1));
    const Socket socket;
    if (socket.fd() < 0)
        return {Reach::unknown};
    while (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        if (errno == EINTR)
            continue;
        // A listener whose queue is full turns a connection away for now; a bus at work soon
        // takes it, one that is stopped never does.
        if (errno != EAGAIN)
            return {Reach::absent};
        if (deadline.hasExpired())
            return {Reach::silent};
        const int left = millisecondsLeft(deadline);
        ::poll(nullptr, 0, left < 0 ? 10 : std::min(10, left));
    }
    Found found{Reach::absent, listenerOf(socket.fd())};
    found.reach = Conversation(socket.fd(), deadline).reach();
    return found;
}

} // namespace

Reach probeSocket(const QByteArray& path, QDeadlineTimer deadline)
{
    return probeAt(path, deadline).reach;
}

Probe probe(QDeadlineTimer deadline)
{
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    Probe result{Reach::noAddress, sessionAddress(runtimeDir)};
    if (result.address.isEmpty())
        return result;
    const UnixEntries entries = unixSockets(result.address, runtimeDir);
    result.reach = Reach::absent;
    // A client stays with the first socket that takes its connection, whatever it hears there.
    for (const QByteArray& socket : entries.sockets) {
        const Found found = probeAt(socket, deadline);
        result.reach = found.reach;
        if (found.reach != Reach::absent) {
            result.listener = found.listener;
            return result;
        }
    }
    if (entries.otherFollows)
        result.reach = Reach::unknown;
    return result;
}

bool holdsAClient(const Probe& probe)
{
    return probe.reach == Reach::silent || probe.reach == Reach::foreign || probe.reach == Reach::refused
        || probe.reach == Reach::noAddress;
}

Detour::Detour(const Probe& probe)
{
    if (holdsAClient(probe))
        divert();
}

Detour::~Detour()
{
    restore();
}

void Detour::divert()
{
    if (qEnvironmentVariableIsSet(kAddressVariable))
        m_address = qgetenv(kAddressVariable);
    qputenv(kAddressVariable, kNowhere);
    m_diverted = true;
}

void Detour::settle()
{
    if (!m_diverted)
        return;
    (void)QDBusConnection::sessionBus();
    restore();
}

void Detour::keepProcessOff()
{
    Detour detour(Probe{});
    detour.divert();
    detour.settle();
}

Connection connectWithin(const Probe& probe, const std::function<QDBusConnection()>& connect, QDeadlineTimer deadline)
{
    const std::set<ino_t> before = openSockets();
    std::future<QDBusConnection> attempt = std::async(std::launch::async, connect);
    const auto ready = [&attempt](std::chrono::milliseconds wait) { return attempt.wait_for(wait) == std::future_status::ready; };
    if (deadline.isForever() || ready(std::chrono::milliseconds(millisecondsLeft(deadline))))
        return {attempt.get(), false};
    // Ends once the bus library has seen its sockets end: it waits on nothing else. A socket it
    // opens after a cut is cut in its turn.
    const BusSockets bus(probe);
    for (;;) {
        cutSockets(bus, &before);
        endConnectsSince(before);
        if (ready(kCutInterval))
            break;
    }
    return {attempt.get(), true};
}

Connection startConnection(const Probe& probe, const QString& name, QDeadlineTimer deadline)
{
    // The Detour settled the shared connection where nothing answers: it has failed already.
    if (holdsAClient(probe))
        return {QDBusConnection::sessionBus(), false};
    return connectWithin(probe, [&] {
        // Where the address is not known, the bus library finds the session's bus as it does for
        // its shared connection (for the X display, starting one if need be).
        return probe.address.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, name)
                                       : QDBusConnection::connectToBus(probe.address, name);
    }, deadline);
}

Connection sharedConnection(const Probe& probe, QDeadlineTimer deadline)
{
    if (holdsAClient(probe))
        return {QDBusConnection::sessionBus(), false};
    return connectWithin(probe, [] { return QDBusConnection::sessionBus(); }, deadline);
}

namespace {

// How often the watch looks whether its question has been answered, and how long it waits after
// an answer before it asks again.
constexpr std::chrono::milliseconds kLookInterval{20};
constexpr std::chrono::milliseconds kAskInterval{250};

} // namespace

StartWatch::StartWatch(const Probe& probe, const QDBusConnection& bus, QDeadlineTimer deadline)
    : m_probe(probe)
    , m_bus(bus)
    , m_deadline(deadline.deadline<std::chrono::steady_clock>())
    , m_thread([this, before = openSockets()] {
        watch();
        if (!m_cut)
            return;
        // A connection the process makes to the bus after the cut would wait on it as well (Qt's
        // tray icon makes one of its own to register): it goes the same way until the watch ends.
        const BusSockets bus(m_probe);
        std::unique_lock<std::mutex> lock(m_mutex);
        do {
            cutSockets(bus, nullptr);
            endConnectsSince(before);
        } while (!endedBy(lock, std::chrono::steady_clock::now() + kCutInterval));
    })
{
}

StartWatch::~StartWatch()
{
    (void)end();
}

bool StartWatch::end()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_ending = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    return m_cut;
}

void StartWatch::endWhenTheEventLoopRuns(std::function<void()> whenCut)
{
    QTimer::singleShot(0, QCoreApplication::instance(), [this, whenCut = std::move(whenCut)] {
        if (end())
            whenCut();
    });
}

bool StartWatch::endedBy(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point until)
{
    return m_wake.wait_until(lock, until, [this] { return m_ending; });
}

void StartWatch::watch()
{
    // Every object on a bus answers Ping, the bus itself at once.
    const QDBusMessage question =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_ending) {
        const auto asked = std::chrono::steady_clock::now();
        const auto silentFrom = std::max(m_deadline, asked + answerGrace);
        lock.unlock();
        const QDBusPendingCall answer = m_bus.asyncCall(question);
        lock.lock();
        while (!answer.isFinished()) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= silentFrom) {
                m_cut = true;
                cutSockets(BusSockets(m_probe), nullptr);
                return;
            }
            if (endedBy(lock, std::min(silentFrom, now + kLookInterval)))
                return;
        }
        if (endedBy(lock, std::chrono::steady_clock::now() + kAskInterval))
            return;
    }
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
    case Reach::foreign:
        return QStringLiteral("the session bus (%1) did not answer as a bus does").arg(probe.address);
    case Reach::absent:
        return QStringLiteral("there is no session bus at %1").arg(probe.address);
    case Reach::refused:
        return QStringLiteral("the session bus (%1) refused this user").arg(probe.address);
    case Reach::noAddress:
        return QStringLiteral("there is no session bus");
    case Reach::answers:
    case Reach::unknown:
        break;
    }
    if (probe.address.isEmpty())
        return QStringLiteral("there is no session bus");
    return QStringLiteral("the session bus (%1) could not be used").arg(probe.address);
}

} // namespace SessionBus
