#include "MenuBar/SingleInstance.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <QFile>

#include <cerrno>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// What the bus itself is asked (org.freedesktop.DBus on the bus's own path).
QDBusMessage busCall(const QString& method)
{
    return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                          QStringLiteral("org.freedesktop.DBus"), method);
}

// RequestName's flag, and its answers that leave the caller the owner, as the bus protocol
// defines org.freedesktop.DBus.RequestName.
constexpr uint kDoNotQueue = 0x4;
constexpr uint kPrimaryOwner = 1;
constexpr uint kAlreadyOwner = 4;

// What a watched call may lag behind its own timeout, on a busy machine, before the wait ends
// without it.
constexpr int kGraceMs = 5000;

// The answer to `call`, or nothing when none came by `deadline`. This thread's events keep
// flowing while it waits, so an owner in the same process (a test) can answer. The wait is the
// pending call's own watcher, not QDBus::BlockWithGui: Qt 6.4 sees whether the answer is in and
// starts that mode's wait as two steps, and an answer that comes in between them (an owner that
// refuses at once, on a busy machine) wakes no one, the timeout of a call already answered never
// comes, and the launch waited for good. The call's own timeout ends it at the deadline.
//
// The wait lasts until Qt's bus thread is done with the call. A call that ends in an error (its
// timeout, a refusal) is passed on once more after the watcher hears of it: the bus thread copies
// the error to the connection's interface, on this thread. A process that ends before that, or
// with the call still open, has the bus thread copy the error while the process's types are torn
// down, and Qt says so on standard error; so the error's arrival there is waited for too.
std::optional<QDBusMessage> answerBy(const QDBusConnection& connection, const QDBusMessage& call, QDeadlineTimer deadline)
{
    QEventLoop loop;
    QDBusConnectionInterface* const bus = connection.interface();
    bool errorPassedOn = bus == nullptr;
    // Made before the call, so that its error cannot pass by unseen; only this call's is taken.
    const QMetaObject::Connection passedOn = bus == nullptr
        ? QMetaObject::Connection()
        : QObject::connect(bus, &QDBusConnectionInterface::callWithCallbackFailed, &loop,
                           [&](const QDBusError&, const QDBusMessage& failed) {
                               if (failed.service() != call.service() || failed.path() != call.path()
                                   || failed.member() != call.member())
                                   return;
                               errorPassedOn = true;
                               loop.quit();
                           });
    QDBusPendingCall pending = connection.asyncCall(call, int(qMax<qint64>(1, deadline.remainingTime())));
    const auto done = [&] {
        return pending.isFinished() && (errorPassedOn || pending.reply().type() != QDBusMessage::ErrorMessage);
    };
    if (!done()) {
        // Made after the call: a watcher of a call answered meanwhile reports it from the loop.
        QDBusPendingCallWatcher watcher(pending);
        QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, [&] {
            if (done())
                loop.quit();
        });
        QTimer backstop;
        backstop.setSingleShot(true);
        QObject::connect(&backstop, &QTimer::timeout, &loop, &QEventLoop::quit);
        backstop.start(int(qMax<qint64>(0, deadline.remainingTime())) + kGraceMs);
        // A call done between the check above and the loop told the watcher or the interface
        // already; the loop hears it.
        if (!done())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    QObject::disconnect(passedOn);
    if (!pending.isFinished())
        return std::nullopt;
    const QDBusMessage reply = pending.reply();
    const QDBusError::ErrorType error = QDBusError(reply).type();
    if (error == QDBusError::NoReply || error == QDBusError::Timeout)
        return std::nullopt;
    return reply;
}

// The object the bus calls; its one method forwards to the owner.
class ApplicationObject : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.qvr.Morrowdial.Application")
public:
    explicit ApplicationObject(SingleInstance* owner)
        : QObject(owner)
        , m_owner(owner)
    {
    }

public Q_SLOTS:
    Q_SCRIPTABLE void ShowDashboard() { Q_EMIT m_owner->reopenRequested(); }

private:
    SingleInstance* m_owner;
};

} // namespace

SingleInstance::SingleInstance(QDBusConnection connection, QObject* parent)
    : QObject(parent)
    , m_connection(std::move(connection))
{
}

SingleInstance::~SingleInstance()
{
    if (m_mark >= 0)
        ::close(m_mark);
    if (!m_registered)
        return;
    // The name goes before the object that answers it, and is let go of before the next launch
    // looks for it; a bus that stopped answering holds the quit for a moment only. No event loop
    // runs here: the program's timers are not to fire once its quit is done.
    QDBusMessage release = busCall(QStringLiteral("ReleaseName"));
    release << serviceName;
    (void)m_connection.call(release, QDBus::Block, releaseTimeoutMs);
    m_connection.unregisterObject(objectPath);
}

SingleInstance::Role SingleInstance::claim(int timeoutMs)
{
    if (!m_connection.isConnected() || !m_connection.interface())
        return Role::alone;
    // One bound for the whole claim: a bus or an owner that does not answer ends it.
    const QDeadlineTimer deadline(timeoutMs);
    // The object is in place before the name is taken, so no caller finds the name without it.
    auto* object = new ApplicationObject(this);
    if (!m_connection.registerObject(objectPath, object, QDBusConnection::ExportScriptableSlots)) {
        delete object;
        return Role::alone;
    }
    QDBusMessage request = busCall(QStringLiteral("RequestName"));
    request << serviceName << kDoNotQueue;
    const std::optional<QDBusMessage> reply = answerBy(m_connection, request, deadline);
    const uint answer = reply && reply->type() == QDBusMessage::ReplyMessage ? reply->arguments().value(0).toUInt() : 0;
    if (answer == kPrimaryOwner || answer == kAlreadyOwner) {
        m_registered = true;
        return Role::primary;
    }
    m_connection.unregisterObject(objectPath);
    delete object;
    if (!reply) {
        // The request stands on the bus for as long as the connection it came on is open: a bus
        // that answers late would give the name to a connection that serves nobody under it, and
        // every later launch would find it taken and be refused. Closed, the connection takes the
        // request with it.
        closeConnection();
        return Role::busUnresponsive;
    }
    if (reply->type() != QDBusMessage::ReplyMessage)
        return Role::alone;
    return handOff(m_connection, int(qMax<qint64>(1, deadline.remainingTime())));
}

SingleInstance::Role SingleInstance::handOff(const QDBusConnection& connection, int timeoutMs)
{
    if (!connection.isConnected() || !connection.interface())
        return Role::alone;
    // One bound for the whole hand-off: a bus or an owner that does not answer ends it.
    const QDeadlineTimer deadline(timeoutMs);
    QDBusMessage query = busCall(QStringLiteral("NameHasOwner"));
    query << serviceName;
    const std::optional<QDBusMessage> owned = answerBy(connection, query, deadline);
    if (!owned)
        return Role::busUnresponsive;
    // A bus that cannot say who owns the name has no owner to hand over to.
    if (owned->type() != QDBusMessage::ReplyMessage || !owned->arguments().value(0).toBool())
        return Role::alone;
    const QDBusMessage call = QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName,
                                                             QStringLiteral("ShowDashboard"));
    const std::optional<QDBusMessage> answer = answerBy(connection, call, deadline);
    return answer && answer->type() == QDBusMessage::ReplyMessage ? Role::handedOff : Role::ownerUnresponsive;
}

void SingleInstance::letGo()
{
    if (m_registered)
        m_connection.unregisterObject(objectPath);
    m_registered = false;
    closeConnection();
}

void SingleInstance::closeConnection()
{
    const QString name = m_connection.name();
    if (name.isEmpty())
        return;
    m_connection = QDBusConnection(QString());
    QDBusConnection::disconnectFromBus(name);
}

QString SingleInstance::runningMarkPath()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return runtime.isEmpty() ? QString() : runtime + QStringLiteral("/com.qvr.Morrowdial.running");
}

bool SingleInstance::markRunning(const QString& path)
{
    if (path.isEmpty() || m_mark >= 0)
        return true;
    // Held by the open file, not the path: the kernel lets go of it when this process ends,
    // however it ends, and no process this one starts inherits it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return true;
    int locked = 0;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return !held;
    }
    m_mark = fd;
    return true;
}

#include "SingleInstance.moc"
