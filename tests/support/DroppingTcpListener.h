#pragma once

#include <QString>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A TCP socket listening on the loopback interface with a queue of `backlog`, its port in `port`;
// -1 (port 0) when it cannot be made.
inline int listenOnLoopback(int backlog, int& port)
{
    port = 0;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, backlog) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

// A TCP listener on the loopback interface that drops every connection attempt from now on, as a
// listener behind a firewall that drops them does: its queue is full, and the kernel then drops a
// client's SYN, which the client sends again for two minutes before it gives up.
class DroppingTcpListener {
public:
    DroppingTcpListener()
    {
        // A queue of one, which the listener never takes from: one connection fills it.
        int port = 0;
        m_fd = listenOnLoopback(0, port);
        if (m_fd < 0)
            return;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(quint16(port));
        m_filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_filler < 0 || ::connect(m_filler, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            return;
        m_port = port;
    }
    ~DroppingTcpListener()
    {
        if (m_filler >= 0)
            ::close(m_filler);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    DroppingTcpListener(const DroppingTcpListener&) = delete;
    DroppingTcpListener& operator=(const DroppingTcpListener&) = delete;

    bool isListening() const { return m_port != 0; }
    int port() const { return m_port; }
    QString address() const { return QStringLiteral("tcp:host=127.0.0.1,port=%1").arg(m_port); }

private:
    int m_fd = -1;
    int m_filler = -1;
    int m_port = 0;
};
