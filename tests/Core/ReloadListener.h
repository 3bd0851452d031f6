#pragma once

#include "Core/WidgetCenter.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QObject>

// Listens on its own connection to the test session bus for the widget reload signal sent by this
// process: other test programs may share the bus and send the same signal at the same time.
class ReloadListener : public QObject {
    Q_OBJECT
public:
    ReloadListener()
        : m_connection(connect())
    {
        if (!m_connection.isConnected())
            return;
        m_sender = QDBusConnection::sessionBus().baseService();
        if (m_sender.isEmpty())
            return;
        m_listening = m_connection.connect(QString(), QString::fromLatin1(WidgetCenter::signalPath),
                                           QString::fromLatin1(WidgetCenter::signalInterface),
                                           QString::fromLatin1(WidgetCenter::signalMember), this,
                                           SLOT(onSignal(QDBusMessage)));
        // A round trip to the bus makes sure the match rule is in place before anything is sent.
        m_connection.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                         QStringLiteral("/org/freedesktop/DBus"),
                                                         QStringLiteral("org.freedesktop.DBus"),
                                                         QStringLiteral("GetId")));
    }

    ~ReloadListener() override { QDBusConnection::disconnectFromBus(name()); }

    bool isListening() const { return m_listening; }
    const QList<QDBusMessage>& received() const { return m_received; }

private Q_SLOTS:
    void onSignal(const QDBusMessage& message)
    {
        if (message.service() == m_sender)
            m_received.append(message);
    }

private:
    static QString name() { return QStringLiteral("morrowdial-reload-listener"); }

    static QDBusConnection connect()
    {
        const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
        if (address.isEmpty())
            return QDBusConnection(name());
        return QDBusConnection::connectToBus(address, name());
    }

    QDBusConnection m_connection;
    QString m_sender;
    bool m_listening = false;
    QList<QDBusMessage> m_received;
};
