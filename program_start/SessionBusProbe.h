#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

// Whether the session bus answers, learnt within a bound before anything in the process connects
// to it. Qt's connection (and libdbus's, which the desktop's libraries use) authenticates and
// registers with calls that wait for the bus: a bus daemon that is stopped still takes the
// connection, the kernel queuing it, and never answers, so a start that connects waits for good.
namespace SessionBus {

// What the start waits for the session bus, and for whoever it is asked about, at most.
inline constexpr std::chrono::milliseconds startBound{5000};

enum class Reach {
    // The bus answered.
    answers,
    // Nothing listens where the address points: a connection fails at once.
    absent,
    // A socket takes the connection but the bus says nothing by the deadline.
    silent,
    // An address this probe does not try (TCP, a program to run, X11 autolaunch): the bus library
    // has it as before.
    unknown,
};

struct Probe {
    Reach reach = Reach::unknown;
    // The address the session's clients use, as given ("unix:path=/run/user/1000/bus").
    QString address;
};

// The session's bus address as its clients find it: DBUS_SESSION_BUS_ADDRESS, else the socket
// "bus" in `runtimeDir` when it is there. Empty when neither is (a client would start a bus of
// its own for the X display).
QString sessionAddress(const QString& runtimeDir);

// The unix sockets an address names, in the order a client tries them ("unix:path=" a file,
// "unix:abstract=" a name in the abstract namespace, which comes back with a leading NUL byte,
// "unix:runtime=yes" the socket "bus" in `runtimeDir`). Nothing when an entry of another kind
// comes first among those a client would try: the probe cannot say what a client would reach.
std::optional<QList<QByteArray>> unixSockets(const QString& address, const QString& runtimeDir);

// Asks the session's bus for its authentication mechanisms, the first thing a client says to it
// and one that any bus answers at once, and waits for the answer until `deadline`; never blocks
// on a socket.
Probe probe(QDeadlineTimer deadline);
// The same for the socket at `path` alone (tests).
Reach probeSocket(const QByteArray& path, QDeadlineTimer deadline);

// Keeps the process off a session bus that does not answer. Made before the application object,
// whose platform theme and its libraries may connect to the bus; settle() once the application
// object is made. The address the processes this one starts find is the session's own again
// from then on: the bus may answer them later.
class Detour {
public:
    explicit Detour(const Probe& probe);
    ~Detour();
    Detour(const Detour&) = delete;
    Detour& operator=(const Detour&) = delete;

    // Makes the process's session-bus connection now, where it fails at once; Qt keeps that
    // connection, and libdbus the address it was made to, for the life of the process.
    void settle();

private:
    void restore();

    std::optional<QByteArray> m_address;
    bool m_diverted = false;
};

// Why a start has no session bus, for a sentence on standard error: "the session bus
// (unix:path=…) did not answer within 5 s". A bus that answered the probe but then failed the
// start "could not be used".
QString whyUnusable(const Probe& probe);

} // namespace SessionBus
