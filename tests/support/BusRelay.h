#pragma once

#include "ScriptedListener.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// A relay of the test's own in front of a real bus: it takes clients on a socket of its own and
// passes what they say on to the bus and back. It can hold each byte back a while, as a bus far
// away or one whose machine is swamped does; stop passing anything a client says after the
// client's first call (Hello), as a bus that hangs once a client has registered does; leave every
// client after the first few to a script, as a bus that froze once it had answered them does; hold
// the bus's answers once for a while, as a bus that stalls and recovers does; stop the bus's daemon
// when a given client comes or a given call is made, as a bus that freezes at that step does; or
// take no more clients after the first few, its queue left full.
class BusRelay {
public:
    struct Behaviour {
        // How long each byte is held back, both ways.
        std::chrono::milliseconds perByte{0};
        // Whether nothing a client says after its first call reaches the bus.
        bool deafAfterFirstCall = false;
        // What every client after the first meets in place of the bus; unset: the bus.
        ScriptedListener::Script laterClients;
        // How long the bus's answers are held, once for all clients, from the first thing the bus
        // says to a client that has gone past its first call: the bus has the client's words and
        // acts on them, the client hears nothing meanwhile.
        std::chrono::milliseconds stallOnce{0};
        // How many clients, from the first, the bus has before `laterClients` take over.
        int wholeClients = 1;
        // Stops the bus's daemon (PrivateBus::stopper()), once, at the step below, before the relay
        // passes that step on.
        std::function<void()> stopBus;
        // The step: the coming of this client (3: the third connection)...
        int stopAtClient = 0;
        // ...or the first call of this member by any client ("GetNameOwner").
        QByteArray stopAtCall;
        // How many clients the relay takes; after them its queue is left full (ScriptedListener).
        // 0: every client.
        int takesOnly = 0;
    };

    // `busPath`: the bus's own socket; `path`: where the relay listens.
    BusRelay(const QByteArray& busPath, const QString& path, Behaviour behaviour)
        : m_state(std::make_shared<State>())
        , m_listener(
              path,
              [busPath, behaviour, state = m_state](ScriptedListener::Peer& client) {
                  const int number = ++state->clients;
                  if (number == behaviour.stopAtClient)
                      state->stopBus(behaviour);
                  if (behaviour.laterClients && number > behaviour.wholeClients) {
                      behaviour.laterClients(client);
                      return;
                  }
                  relay(client, busPath, behaviour, *state);
              },
              behaviour.takesOnly)
    {
    }

    bool isListening() const { return m_listener.isListening(); }
    QString address() const { return m_listener.address(); }

    // Whether the stall has come and gone: the bus's answers flow again.
    bool hasRecovered() const
    {
        const std::lock_guard<std::mutex> lock(m_state->mutex);
        return m_state->stallEnd && std::chrono::steady_clock::now() >= *m_state->stallEnd;
    }

private:
    // What the relay's connections share.
    struct State {
        std::atomic<int> clients{0};
        std::mutex mutex;
        std::optional<std::chrono::steady_clock::time_point> stallEnd;
        std::once_flag stopped;

        void stopBus(const Behaviour& behaviour)
        {
            if (behaviour.stopBus)
                std::call_once(stopped, behaviour.stopBus);
        }

        // Whether what the bus says now is to be held; the first call starts the stall.
        bool holding(std::chrono::milliseconds stall)
        {
            if (stall.count() <= 0)
                return false;
            const std::lock_guard<std::mutex> lock(mutex);
            const auto now = std::chrono::steady_clock::now();
            if (!stallEnd)
                stallEnd = now + stall;
            return now < *stallEnd;
        }
    };

    // Where the message that starts at `message` in what a client said ends (its fixed header
    // gives its length); nothing while that is not known.
    static std::optional<qsizetype> endOfMessage(const QByteArray& said, qsizetype message)
    {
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

    // Where in what a client said so far its first call ends (the authentication's lines, BEGIN,
    // then one message); nothing while that is not known.
    static std::optional<qsizetype> endOfFirstCall(const QByteArray& said)
    {
        const qsizetype begin = said.indexOf("BEGIN\r\n");
        return begin < 0 ? std::nullopt : endOfMessage(said, begin + 7);
    }

    // Where the first whole message a client said that calls `member` starts; nothing while there
    // is none. The member is the header field of code 3, a string: its code, the signature "s",
    // then its length and bytes (the bus protocol's message format), little-endian as the clients
    // here write it.
    static std::optional<qsizetype> startOfCall(const QByteArray& said, const QByteArray& member)
    {
        const qsizetype begin = said.indexOf("BEGIN\r\n");
        if (begin < 0 || member.isEmpty())
            return std::nullopt;
        QByteArray field("\3\1s\0", 4);
        for (int i = 0; i < 4; ++i)
            field.append(char(i == 0 ? member.size() : 0));
        field.append(member).append('\0');
        for (qsizetype message = begin + 7;;) {
            const std::optional<qsizetype> end = endOfMessage(said, message);
            if (!end || *end > said.size())
                return std::nullopt;
            const qsizetype at = said.indexOf(field, message + 16);
            if (at >= 0 && at < *end)
                return message;
            message = *end;
        }
    }

    // One client's connection, on the listener's thread for it: the bus's way back on a thread of
    // its own.
    static void relay(ScriptedListener::Peer& client, const QByteArray& busPath, const Behaviour& behaviour, State& state)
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
        // Whether the client has said more than its first call, which the bus answers before it
        // answers anything else.
        std::atomic<bool> pastFirstCall{false};
        std::thread back([&] {
            pass(bus, client.fd(), client, behaviour.perByte, [&](const QByteArray& said, qsizetype) {
                return pastFirstCall && state.holding(behaviour.stallOnce) ? qsizetype(0) : said.size();
            });
        });
        pass(client.fd(), bus, client, behaviour.perByte, [&](const QByteArray& said, qsizetype passed) {
            const std::optional<qsizetype> end = endOfFirstCall(said);
            if (end && said.size() > *end)
                pastFirstCall = true;
            // What the client said before the call reaches the bus first; the call itself, once the
            // bus has stopped.
            if (const std::optional<qsizetype> call = startOfCall(said, behaviour.stopAtCall)) {
                if (passed < *call)
                    return *call;
                state.stopBus(behaviour);
            }
            return behaviour.deafAfterFirstCall ? std::min(end.value_or(said.size()), said.size()) : said.size();
        });
        back.join();
        ::close(bus);
    }

    // Passes what `from` says on to `to` until either side goes or the listener does: as much of
    // it as `passable` (given all that `from` said so far, and how much of it was passed) allows at
    // the time.
    static void pass(int from, int to, const ScriptedListener::Peer& client, std::chrono::milliseconds perByte,
                     const std::function<qsizetype(const QByteArray&, qsizetype)>& passable)
    {
        QByteArray said;
        qsizetype passed = 0;
        while (!client.closing()) {
            const qsizetype allowed = passable(said, passed);
            if (passed < allowed) {
                const qsizetype step = perByte.count() > 0 ? 1 : allowed - passed;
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
            // Held bytes are looked at again between waits.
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

    // Before the listener, whose connections use it until the listener has gone.
    std::shared_ptr<State> m_state;
    ScriptedListener m_listener;
};
