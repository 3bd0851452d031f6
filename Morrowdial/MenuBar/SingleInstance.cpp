#include "MenuBar/SingleInstance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

namespace {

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
    if (m_registered) {
        m_connection.unregisterObject(objectPath);
        m_connection.unregisterService(serviceName);
    }
}

SingleInstance::Role SingleInstance::claim(int timeoutMs)
{
    if (!m_connection.isConnected() || !m_connection.interface())
        return Role::alone;
    // The object is in place before the name is taken, so no caller finds the name without it.
    auto* object = new ApplicationObject(this);
    if (!m_connection.registerObject(objectPath, object, QDBusConnection::ExportScriptableSlots)) {
        delete object;
        return Role::alone;
    }
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        m_connection.interface()->registerService(serviceName, QDBusConnectionInterface::DontQueueService,
                                                  QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        m_registered = true;
        return Role::primary;
    }
    m_connection.unregisterObject(objectPath);
    delete object;
    if (!reply.isValid())
        return Role::alone;
    return handOff(m_connection, timeoutMs);
}

SingleInstance::Role SingleInstance::handOff(const QDBusConnection& connection, int timeoutMs)
{
    if (!connection.isConnected() || !connection.interface()
        || !connection.interface()->isServiceRegistered(serviceName).value())
        return Role::alone;
    const QDBusMessage call = QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName,
                                                             QStringLiteral("ShowDashboard"));
    // BlockWithGui keeps this thread's events flowing while waiting, so an owner in the same
    // process (a test) can answer.
    const QDBusMessage answer = connection.call(call, QDBus::BlockWithGui, timeoutMs);
    return answer.type() == QDBusMessage::ReplyMessage ? Role::handedOff : Role::ownerUnresponsive;
}

#include "SingleInstance.moc"
