#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// A Unix socket that a thread of the test serves, saying to each client what a script says: a
// stand-in for whatever may listen where a session bus's address points. Each connection gets a
// thread of its own, which runs the script until it returns or the listener goes.
class ScriptedListener {
public:
    // One connection's side of the talk, for the script.
    class Peer {
    public:
        Peer(int fd, const std::atomic<bool>& closing)
            : m_fd(fd)
            , m_closing(closing)
        {
        }

        bool say(const QByteArray& bytes)
        {
            for (qsizetype sent = 0; sent < bytes.size();) {
                const ssize_t written = ::send(m_fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
                if (written < 0 && errno == EINTR)
                    continue;
                if (written <= 0)
                    return false;
                sent += written;
            }
            return true;
        }

        // The client's next line, "\r\n" left off; empty once the client or the listener went.
        QByteArray line()
        {
            for (;;) {
                const qsizetype end = m_heard.indexOf("\r\n");
                if (end >= 0) {
                    const QByteArray line = m_heard.left(end);
                    m_heard.remove(0, end + 2);
                    return line;
                }
                if (!hearMore())
                    return {};
            }
        }

        int fd() const { return m_fd; }
        // Whether the listener is going: a script that waits on its own looks at this.
        bool closing() const { return m_closing; }

        // Ends the connection from this side.
        void hangUp() { ::shutdown(m_fd, SHUT_RDWR); }

        // Reads and drops whatever the client says until it hangs up or the listener goes.
        void ignoreTheRest()
        {
            while (hearMore())
                m_heard.clear();
        }

    private:
        bool hearMore()
        {
            while (!m_closing) {
                pollfd watched{m_fd, POLLIN, 0};
                // Looks at `closing` between waits: the listener's end does not wake this poll.
                const int ready = ::poll(&watched, 1, 50);
                if (ready < 0 && errno != EINTR)
                    return false;
                if (ready <= 0)
                    continue;
                char chunk[512];
                const ssize_t read = ::recv(m_fd, chunk, sizeof chunk, 0);
                if (read < 0 && errno == EINTR)
                    continue;
                if (read <= 0)
                    return false;
                m_heard.append(chunk, read);
                return true;
            }
            return false;
        }

        int m_fd;
        const std::atomic<bool>& m_closing;
        QByteArray m_heard;
    };

    using Script = std::function<void(Peer&)>;

    // `takesOnly`: how many clients the listener takes; after them it takes no more and its queue
    // is left full, as that of a bus stopped while clients kept coming, so that the next client's
    // connect() waits in the kernel. 0: every client.
    ScriptedListener(const QString& path, Script script, int takesOnly = 0)
        : m_path(path)
        , m_script(std::move(script))
        , m_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
        , m_takesOnly(takesOnly)
    {
        const std::optional<sockaddr_un> address = addressOf(path);
        if (m_fd < 0 || !address)
            return;
        // A queue of one where it is to be left full: one connection fills it.
        if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0
            || ::listen(m_fd, takesOnly > 0 ? 0 : 16) != 0)
            return;
        m_listening = true;
        m_acceptor = std::thread([this] { accept(); });
    }

    ~ScriptedListener()
    {
        m_closing = true;
        if (m_acceptor.joinable())
            m_acceptor.join();
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            for (std::thread& connection : m_connections)
                connection.join();
        }
        for (const int fd : m_peers)
            ::close(fd);
        for (const int fd : m_fillers)
            ::close(fd);
        if (m_fd >= 0)
            ::close(m_fd);
        if (m_listening)
            QFile::remove(m_path);
    }

    ScriptedListener(const ScriptedListener&) = delete;
    ScriptedListener& operator=(const ScriptedListener&) = delete;

    bool isListening() const { return m_listening; }
    QString address() const { return QStringLiteral("unix:path=") + m_path; }

private:
    static std::optional<sockaddr_un> addressOf(const QString& path)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        if (size_t(name.size()) >= sizeof address.sun_path)
            return std::nullopt;
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        return address;
    }

    // Connections of the listener's own that fill its queue, which it never takes.
    void fillTheQueue()
    {
        const std::optional<sockaddr_un> address = addressOf(m_path);
        while (address) {
            const int filler = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (filler < 0)
                return;
            if (::connect(filler, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
                ::close(filler);
                return;
            }
            m_fillers.push_back(filler);
        }
    }

    void accept()
    {
        int taken = 0;
        while (!m_closing) {
            if (m_takesOnly > 0 && taken == m_takesOnly) {
                fillTheQueue();
                // Taken no more: the queue stays full until the listener goes.
                while (!m_closing)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                return;
            }
            pollfd watched{m_fd, POLLIN, 0};
            if (::poll(&watched, 1, 50) <= 0)
                continue;
            const int peer = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0)
                continue;
            ++taken;
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_peers.push_back(peer);
            m_connections.emplace_back([this, peer] {
                Peer side(peer, m_closing);
                m_script(side);
                // Whatever the script left unsaid stays unsaid: the connection stays open, as a
                // listener that stops talking keeps it, until the listener goes.
                side.ignoreTheRest();
            });
        }
    }

    QString m_path;
    Script m_script;
    int m_fd;
    bool m_listening = false;
    std::atomic<bool> m_closing{false};
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::list<std::thread> m_connections;
    std::list<int> m_peers;
    int m_takesOnly = 0;
    std::list<int> m_fillers;
};

// Answers a client's authentication lines as a bus does (its mechanisms to AUTH alone, its consent
// to AUTH EXTERNAL, its agreement to pass descriptors) until the client's BEGIN, or `answers` of
// them only: a bus that stops there.
inline void answerAuthenticationAsABus(ScriptedListener::Peer& peer, int answers = 1 << 30)
{
    for (int said = 0; said < answers; ++said) {
        QByteArray line = peer.line();
        // The credentials byte comes before the first line.
        if (line.startsWith('\0'))
            line.remove(0, 1);
        if (line.isEmpty() || line == "BEGIN")
            return;
        if (line == "AUTH")
            peer.say("REJECTED EXTERNAL\r\n");
        else if (line.startsWith("AUTH EXTERNAL"))
            peer.say("OK 0123456789abcdef0123456789abcdef\r\n");
        else if (line == "NEGOTIATE_UNIX_FD")
            peer.say("AGREE_UNIX_FD\r\n");
        else
            peer.say("ERROR\r\n");
    }
}

// A bus that stops after its first answer: the list of its mechanisms (its consent, to a client
// that names its mechanism at once).
inline void answerOnceAsABus(ScriptedListener::Peer& peer)
{
    answerAuthenticationAsABus(peer, 1);
}
