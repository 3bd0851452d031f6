#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#include <QVariantMap>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

// A stand-in for logind on a private bus: the manager (GetSession, Inhibit, PrepareForSleep),
// the "auto" session object and one real session with Active and LockedHint.
class FakeLogind final : public QDBusVirtualObject {
public:
    static constexpr const char* kSessionPath = "/org/freedesktop/login1/session/c7";

    explicit FakeLogind(const QString& address, bool withAuto = true)
        : m_bus(QDBusConnection::connectToBus(address, QStringLiteral("fake-logind")))
    {
        if (!m_bus.isConnected())
            return;
        m_bus.registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), this);
        if (withAuto)
            m_bus.registerVirtualObject(QStringLiteral("/org/freedesktop/login1/session/auto"), this);
        m_bus.registerVirtualObject(QString::fromLatin1(kSessionPath), this);
        m_registered = m_bus.registerService(QStringLiteral("org.freedesktop.login1"));
    }
    ~FakeLogind() override
    {
        m_bus.unregisterService(QStringLiteral("org.freedesktop.login1"));
        m_bus.unregisterObject(QStringLiteral("/org/freedesktop/login1"));
        m_bus.unregisterObject(QStringLiteral("/org/freedesktop/login1/session/auto"));
        m_bus.unregisterObject(QString::fromLatin1(kSessionPath));
        for (int fd : m_inhibitors)
            ::close(fd);
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind"));
    }

    bool ok() const { return m_registered; }

    bool active = true;
    bool locked = false;
    int inhibitCalls = 0;

    // Whether every sleep delay handed out so far has been closed by the client.
    bool allDelaysReleased() const
    {
        for (int fd : m_inhibitors) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0 || !(p.revents & (POLLHUP | POLLIN)))
                return false;
            char c;
            if (::recv(fd, &c, 1, MSG_DONTWAIT | MSG_PEEK) != 0)
                return false;
        }
        return true;
    }

    void setProperty(const char* name, bool value)
    {
        (QByteArray(name) == "Active" ? active : locked) = value;
        QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kSessionPath),
                                                         QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("PropertiesChanged"));
        signal << QStringLiteral("org.freedesktop.login1.Session") << QVariantMap{{QString::fromLatin1(name), value}}
               << QStringList();
        m_bus.send(signal);
    }

    void prepareForSleep(bool start)
    {
        QDBusMessage signal = QDBusMessage::createSignal(
            QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
            QStringLiteral("PrepareForSleep"));
        signal << start;
        m_bus.send(signal);
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QString member = message.member();
        const QString path = message.path();
        if (member == QLatin1String("GetSession")) {
            if (message.arguments().value(0).toString() == QLatin1String("c7"))
                connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(QString::fromLatin1(kSessionPath)))));
            else
                connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.login1.NoSuchSession"), QStringLiteral("no")));
            return true;
        }
        if (member == QLatin1String("Inhibit")) {
            ++inhibitCalls;
            int pair[2];
            ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
            m_inhibitors.push_back(pair[0]);
            connection.send(message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(pair[1]))));
            ::close(pair[1]);
            return true;
        }
        if (member == QLatin1String("Get") && path.endsWith(QLatin1String("/auto"))) {
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(QStringLiteral("c7")))));
            return true;
        }
        if (member == QLatin1String("GetAll") && path == QLatin1String(kSessionPath)) {
            connection.send(message.createReply(QVariantMap{{QStringLiteral("Id"), QStringLiteral("c7")},
                                                            {QStringLiteral("Active"), active},
                                                            {QStringLiteral("LockedHint"), locked}}));
            return true;
        }
        return false;
    }

private:
    QDBusConnection m_bus;
    bool m_registered = false;
    std::vector<int> m_inhibitors;
};
