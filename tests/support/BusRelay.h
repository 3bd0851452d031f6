#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// A relay of the test's own in front of a real bus: it takes clients on a socket of its own and
// passes what they say on to the bus and back. It can hold each byte back a while, as a bus far
// away or one whose machine is swamped does, or stop passing anything a client says after the
// client's first call (Hello), as a bus that hangs once a client has registered does.
class BusRelay {
public:
    struct Behaviour {
        // How long each byte is held back, both ways.
        std::chrono::milliseconds perByte{0};
        // Whether nothing a client says after its first call reaches the bus.
        bool deafAfterFirstCall = false;
    };

    // `busPath`: the bus's own socket; `path`: where the relay listens.
    BusRelay(const QByteArray& busPath, const QString& path, Behaviour behaviour)
        : m_busPath(busPath)
        , m_path(path)
        , m_behaviour(behaviour)
        , m_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        const std::optional<sockaddr_un> address = addressOf(QFile::encodeName(path));
        if (m_fd < 0 || !address || ::bind(m_fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0
            || ::listen(m_fd, 16) != 0)
            return;
        m_listening = true;
        m_acceptor = std::thread([this] { accept(); });
    }

    ~BusRelay()
    {
        m_closing = true;
        if (m_acceptor.joinable())
            m_acceptor.join();
        const std::lock_guard<std::mutex> lock(m_mutex);
        for (std::thread& direction : m_directions)
            direction.join();
        for (const int fd : m_fds)
            ::close(fd);
        if (m_fd >= 0)
            ::close(m_fd);
        if (m_listening)
            QFile::remove(m_path);
    }

    BusRelay(const BusRelay&) = delete;
    BusRelay& operator=(const BusRelay&) = delete;

    bool isListening() const { return m_listening; }
    QString address() const { return QStringLiteral("unix:path=") + m_path; }

private:
    static std::optional<sockaddr_un> addressOf(const QByteArray& path)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.isEmpty() || size_t(path.size()) >= sizeof address.sun_path)
            return std::nullopt;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        return address;
    }

    // Where in what a client said so far its first call ends (the authentication's lines, BEGIN,
    // then one message, whose fixed header gives its length); nothing while that is not known.
    static std::optional<qsizetype> endOfFirstCall(const QByteArray& said)
    {
        const qsizetype begin = said.indexOf("BEGIN\r\n");
        if (begin < 0)
            return std::nullopt;
        const qsizetype message = begin + 7;
        if (said.size() < message + 16)
            return std::nullopt;
        const bool little = said.at(message) == 'l';
        const auto uint32At = [&](qsizetype offset) {
            quint32 value = 0;
            for (int i = 0; i < 4; ++i)
                value |= quint32(quint8(said.at(message + offset + (little ? i : 3 - i)))) << (8 * i);
            return qsizetype(value);
        };
        return message + 16 + ((uint32At(12) + 7) & ~qsizetype(7)) + uint32At(4);
    }

    void accept()
    {
        while (!m_closing) {
            pollfd watched{m_fd, POLLIN, 0};
            if (::poll(&watched, 1, 50) <= 0)
                continue;
            const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            const int bus = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const std::optional<sockaddr_un> address = addressOf(m_busPath);
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_fds.push_back(client);
            m_fds.push_back(bus);
            if (bus < 0 || !address || ::connect(bus, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
                ::shutdown(client, SHUT_RDWR);
                continue;
            }
            m_directions.emplace_back([this, client, bus] { pass(client, bus, m_behaviour.deafAfterFirstCall); });
            m_directions.emplace_back([this, client, bus] { pass(bus, client, false); });
        }
    }

    // Passes what `from` says on to `to` until either side goes or the relay does.
    void pass(int from, int to, bool firstCallOnly)
    {
        QByteArray said;
        qsizetype passed = 0;
        while (!m_closing) {
            const qsizetype passable = firstCallOnly ? endOfFirstCall(said).value_or(said.size()) : said.size();
            if (passed < std::min(passable, said.size())) {
                const qsizetype step = m_behaviour.perByte.count() > 0 ? 1 : std::min(passable, said.size()) - passed;
                const ssize_t written = ::send(to, said.constData() + passed, size_t(step), MSG_NOSIGNAL);
                if (written < 0 && errno == EINTR)
                    continue;
                if (written <= 0)
                    break;
                passed += written;
                if (m_behaviour.perByte.count() > 0)
                    // The byte's delay, which is what this relay is for.
                    std::this_thread::sleep_for(m_behaviour.perByte);
                continue;
            }
            pollfd watched{from, POLLIN, 0};
            const int ready = ::poll(&watched, 1, 50);
            if (ready < 0 && errno != EINTR)
                break;
            if (ready <= 0)
                continue;
            char chunk[4096];
            const ssize_t read = ::recv(from, chunk, sizeof chunk, 0);
            if (read < 0 && errno == EINTR)
                continue;
            if (read <= 0)
                break;
            said.append(chunk, read);
        }
        // The other way ends with this one.
        ::shutdown(to, SHUT_RDWR);
        ::shutdown(from, SHUT_RDWR);
    }

    QByteArray m_busPath;
    QString m_path;
    Behaviour m_behaviour;
    int m_fd;
    bool m_listening = false;
    std::atomic<bool> m_closing{false};
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::list<std::thread> m_directions;
    std::list<int> m_fds;
};
