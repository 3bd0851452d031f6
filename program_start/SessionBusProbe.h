#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QList>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include <sys/types.h>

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
    // A socket takes the connection but the bus has not said all a client waits for by the
    // deadline: the list of its mechanisms, its consent to the user, and the answer to the
    // client's first call.
    silent,
    // What listens there says something a bus does not: a client would wait for a bus's words
    // until its own timeout.
    foreign,
    // A bus that lets this user in by no means but its credentials' proof (EXTERNAL) refuses it, or
    // does not offer it: the bus library would go on to mechanisms that may wait for good.
    refused,
    // An address this probe does not try (TCP, a program to run, X11 autolaunch): the bus library
    // has it as before.
    unknown,
    // No address, and no bus in the runtime folder: the bus library would start a bus of its own
    // for the X display (dbus-launch), and wait for it without a bound. The start starts none.
    noAddress,
};

// Who took the probe's connection, as every connection to the same listener finds it: the process
// that made the socket listen (SO_PEERCRED) and the name the socket was bound to, as it was bound
// (getpeername). The same however the address leads there: through a link, a name relative to the
// bus's own folder, a socket file removed since, or in the abstract namespace.
struct Listener {
    // 0 where that process is out of this one's sight (another process namespace's).
    pid_t pid = 0;
    // A file's path, or an abstract name with its leading NUL byte.
    QByteArray name;

    bool operator==(const Listener&) const = default;
};

struct Probe {
    Reach reach = Reach::unknown;
    // The address the session's clients use, as given ("unix:path=/run/user/1000/bus").
    QString address;
    // Who listens where a client of the address connects, once a socket took the probe's
    // connection.
    std::optional<Listener> listener;
};

// The session's bus address as its clients find it: DBUS_SESSION_BUS_ADDRESS, else the socket
// "bus" in `runtimeDir` when it is there. Empty when neither is (a client would start a bus of
// its own for the X display).
QString sessionAddress(const QString& runtimeDir);

// What of an address the probe can try.
struct UnixEntries {
    // The unix sockets the address names before its first entry of another kind, in the order a
    // client tries them ("unix:path=" a file, "unix:abstract=" a name in the abstract namespace,
    // which comes back with a leading NUL byte, "unix:runtime=yes" the socket "bus" in the
    // runtime folder).
    QList<QByteArray> sockets;
    // Whether an entry of another kind (TCP, a program to run, X11 autolaunch) follows them: a
    // client reaches it once every socket before it has failed, and the probe cannot say what
    // it finds there.
    bool otherFollows = false;

    bool operator==(const UnixEntries&) const = default;
};

UnixEntries unixSockets(const QString& address, const QString& runtimeDir);

// Says to the session's bus what a client says first, and waits until `deadline` for what a
// client waits for before it can use the bus: the bus's list of mechanisms, its consent to this
// user's credentials, and the answer to the first call (Hello); never blocks on a socket. Only
// whole answers count: a line that is not the one a bus says, or bytes that never make one, leave
// a client waiting as surely as silence does.
Probe probe(QDeadlineTimer deadline);
// The same for the socket at `path` alone (tests).
Reach probeSocket(const QByteArray& path, QDeadlineTimer deadline);

// Whether a client connecting where `probe` looked would wait on what it found there, or on a bus
// it would start.
bool holdsAClient(const Probe& probe);

// Keeps the process off a session bus that does not answer, or is no bus (holdsAClient()). Made
// before the application object, whose platform theme and its libraries may connect to the bus;
// settle() once the application object is made. The address the processes this one starts find
// is the session's own again from then on: the bus may answer them later.
class Detour {
public:
    explicit Detour(const Probe& probe);
    ~Detour();
    Detour(const Detour&) = delete;
    Detour& operator=(const Detour&) = delete;

    // Makes the process's session-bus connection now, where it fails at once; Qt keeps that
    // connection, and libdbus the address it was made to, for the life of the process.
    void settle();

    // The same for a bus found unusable later, once the application object is made: Qt's own
    // parts (its tray icon, its accessibility bridge, its platform theme) and the libraries that
    // use libdbus's session connection find no bus from now on, and wait on none. Only while
    // nothing in the process has used that shared connection yet (startConnection()).
    static void keepProcessOff();

private:
    void divert();
    void restore();

    std::optional<QByteArray> m_address;
    bool m_diverted = false;
};

// A connection made within a bound.
struct Connection {
    QDBusConnection bus;
    // Whether the bus had not finished the connection by the deadline, which cut it: the bus did
    // not answer, and `bus` is not connected.
    bool cut = false;
};

// Makes a connection to the bus `probe` looked at by `connect` (a call of Qt's, which authenticates
// and registers with calls that wait on the bus, authentication without a bound) on a thread of
// its own, and waits for it until `deadline`. Past the deadline the sockets the attempt opened to
// the bus are shut down from this side, so that the bus library finds its connection closed and
// gives it up, as a connection that has ended, rather than waiting on: Qt releases a connection
// that failed to register without closing it, which libdbus punishes with an abort when it is
// still open, and its connection thread, which every connection of the process shares, is held
// for as long as the attempt lasts. A connect() the bus library still waits in (a listener whose
// queue is full, a TCP peer that drops the attempt) is ended too. A socket is the bus's when it
// leads to the listener the probe met, or, where the address is TCP, to a port it names; no
// other socket of the process is touched.
Connection connectWithin(const Probe& probe, const std::function<QDBusConnection()>& connect, QDeadlineTimer deadline);

// The connection a start claims its name on (or listens on), made within `deadline`. One of its
// own, so that the shared session connection stays unmade until the claim has settled and
// keepProcessOff() can still keep Qt off a bus that stopped answering meanwhile; the shared one
// where the Detour settled it (it has failed). `name` is the connection's name in Qt.
Connection startConnection(const Probe& probe, const QString& name, QDeadlineTimer deadline);

// The process's shared session connection, which Qt's own parts (its tray icon, its accessibility
// bridge, its platform theme) and the program's take, made within `deadline` once the start's own
// connection has settled; as it was where the Detour settled it. Made on a thread of its own:
// made on the main thread before the event loop runs, Qt holds back what the bus says to it until
// the loop runs, its own word of a connection that has ended included, and a call that waits on
// it then would wait for good once its socket is cut (StartWatch).
Connection sharedConnection(const Probe& probe, QDeadlineTimer deadline);

// Keeps the start's bound over the uses of a connection to the bus (the shared one) before the
// event loop runs: Qt's tray icon, looking for a StatusNotifier host, and its accessibility bridge
// make calls on it that wait on the main thread for the bus, 25 s each, as does anything else that
// waits for an answer meanwhile. While the watch is kept, the bus is asked on that connection, one
// question after the other, something it answers at once. Once `deadline` has passed, a question
// unanswered for `answerGrace` means that the bus has stopped: every socket of the process to the
// bus is then shut down, so that each call waiting on it ends at once as on a bus that has gone,
// and Qt's parts find no bus from then on; the names the process holds on it go when the bus reads
// the end. A bus that answers is never cut, however long the start takes.
class StartWatch {
public:
    // What a bus that answers takes at most to answer the watch's question, on a busy machine too.
    static constexpr std::chrono::milliseconds answerGrace{2000};

    StartWatch(const Probe& probe, const QDBusConnection& bus, QDeadlineTimer deadline);
    // Ends the watch as end() does.
    ~StartWatch();
    StartWatch(const StartWatch&) = delete;
    StartWatch& operator=(const StartWatch&) = delete;

    // Ends the watch (the event loop runs from here) and says whether it found the bus stopped
    // and cut it off.
    bool end();
    // Ends the watch once the event loop runs, and calls `whenCut` then where it cut the bus off.
    // Not before: exec() first sets up Qt's accessibility bridge, which asks the bus and waits.
    void endWhenTheEventLoopRuns(std::function<void()> whenCut);

private:
    void watch();
    // Whether the watch has ended by the time the wait for `until` is over; the lock held.
    bool endedBy(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point until);

    Probe m_probe;
    QDBusConnection m_bus;
    std::chrono::steady_clock::time_point m_deadline;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_ending = false;
    bool m_cut = false;
    std::thread m_thread;
};

// Why a start has no session bus, for a sentence on standard error: "the session bus
// (unix:path=…) did not answer". A bus that answered the probe but then failed the start "could
// not be used"; with no address, "there is no session bus".
QString whyUnusable(const Probe& probe);

} // namespace SessionBus
