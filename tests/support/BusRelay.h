#pragma once

#include "ScriptedListener.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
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
        : m_listener(path, [busPath, behaviour](ScriptedListener::Peer& client) { relay(client, busPath, behaviour); })
    {
    }

    bool isListening() const { return m_listener.isListening(); }
    QString address() const { return m_listener.address(); }

private:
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

    // One client's connection, on the listener's thread for it: the bus's way back on a thread of
    // its own.
    static void relay(ScriptedListener::Peer& client, const QByteArray& busPath, Behaviour behaviour)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const int bus = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (bus < 0 || busPath.isEmpty() || size_t(busPath.size()) >= sizeof address.sun_path) {
            client.hangUp();
            return;
        }
        std::memcpy(address.sun_path, busPath.constData(), size_t(busPath.size()));
        if (::connect(bus, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(bus);
            client.hangUp();
            return;
        }
        std::thread back([&] { pass(bus, client.fd(), false, behaviour.perByte, client); });
        pass(client.fd(), bus, behaviour.deafAfterFirstCall, behaviour.perByte, client);
        back.join();
        ::close(bus);
    }

    // Passes what `from` says on to `to` until either side goes or the listener does.
    static void pass(int from, int to, bool firstCallOnly, std::chrono::milliseconds perByte, const ScriptedListener::Peer& client)
    {
        QByteArray said;
        qsizetype passed = 0;
        while (!client.closing()) {
            const qsizetype passable = std::min(firstCallOnly ? endOfFirstCall(said).value_or(said.size()) : said.size(), said.size());
            if (passed < passable) {
                const qsizetype step = perByte.count() > 0 ? 1 : passable - passed;
                const ssize_t written = ::send(to, said.constData() + passed, size_t(step), MSG_NOSIGNAL);
                if (written < 0 && errno == EINTR)
                    continue;
                if (written <= 0)
                    break;
                passed += written;
                if (perByte.count() > 0)
                    // The byte's delay, which is what this relay is for.
                    std::this_thread::sleep_for(perByte);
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

    ScriptedListener m_listener;
};
