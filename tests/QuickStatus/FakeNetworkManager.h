#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QList>
#include <QMutex>
#include <QThread>

// The part of NetworkManager's D-Bus interface that the program reads: the manager, one active
// connection and one device, registered on a private bus from a thread of its own (so a client in
// the test's main thread can make blocking calls to it).
struct FakeNetworkManagerState {
    bool wirelessEnabled = true;
    bool wirelessHardwareEnabled = true;
    uint state = 70; // NM_STATE_CONNECTED_GLOBAL
    uint connectivity = 4; // NM_CONNECTIVITY_FULL
    uint deviceType = 2; // NM_DEVICE_TYPE_WIFI
    QString interfaceName = QStringLiteral("wlan0");
    uint bitrate = 866700; // kbit/s
};

class FakeNetworkManagerObjects : public QObject {
public:
    QMutex mutex;
    FakeNetworkManagerState state;

    template <typename T>
    T read(T FakeNetworkManagerState::*member)
    {
        QMutexLocker lock(&mutex);
        return state.*member;
    }
};

inline const QString kFakeDevicePath = QStringLiteral("/org/freedesktop/NetworkManager/Devices/1");
inline const QString kFakeActivePath = QStringLiteral("/org/freedesktop/NetworkManager/ActiveConnection/1");

class FakeManagerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager")
    Q_PROPERTY(QList<QDBusObjectPath> Devices READ devices)
    Q_PROPERTY(QList<QDBusObjectPath> AllDevices READ devices)
    Q_PROPERTY(bool WirelessEnabled READ wirelessEnabled)
    Q_PROPERTY(bool WirelessHardwareEnabled READ wirelessHardwareEnabled)
    Q_PROPERTY(uint State READ state)
    Q_PROPERTY(uint Connectivity READ connectivity)
    Q_PROPERTY(QDBusObjectPath PrimaryConnection READ primaryConnection)
    Q_PROPERTY(QString Version READ version)
public:
    FakeManagerAdaptor(FakeNetworkManagerObjects* parent) : QDBusAbstractAdaptor(parent), m_objects(parent) {}
    QList<QDBusObjectPath> devices() const { return {QDBusObjectPath(kFakeDevicePath)}; }
    bool wirelessEnabled() const { return m_objects->read(&FakeNetworkManagerState::wirelessEnabled); }
    bool wirelessHardwareEnabled() const { return m_objects->read(&FakeNetworkManagerState::wirelessHardwareEnabled); }
    uint state() const { return m_objects->read(&FakeNetworkManagerState::state); }
    uint connectivity() const { return m_objects->read(&FakeNetworkManagerState::connectivity); }
    QDBusObjectPath primaryConnection() const { return QDBusObjectPath(kFakeActivePath); }
    QString version() const { return QStringLiteral("1.42.4"); }

private:
    FakeNetworkManagerObjects* m_objects;
};

class FakeActiveConnectionAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager.Connection.Active")
    Q_PROPERTY(QList<QDBusObjectPath> Devices READ devices)
    Q_PROPERTY(QString Type READ type)
public:
    FakeActiveConnectionAdaptor(FakeNetworkManagerObjects* parent) : QDBusAbstractAdaptor(parent), m_objects(parent) {}
    QList<QDBusObjectPath> devices() const { return {QDBusObjectPath(kFakeDevicePath)}; }
    QString type() const
    {
        return m_objects->read(&FakeNetworkManagerState::deviceType) == 2 ? QStringLiteral("802-11-wireless")
                                                                           : QStringLiteral("802-3-ethernet");
    }

private:
    FakeNetworkManagerObjects* m_objects;
};

class FakeDeviceAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager.Device")
    Q_PROPERTY(uint DeviceType READ deviceType)
    Q_PROPERTY(uint Metered READ metered)
    Q_PROPERTY(QString Interface READ interfaceName)
public:
    FakeDeviceAdaptor(FakeNetworkManagerObjects* parent) : QDBusAbstractAdaptor(parent), m_objects(parent) {}
    uint deviceType() const { return m_objects->read(&FakeNetworkManagerState::deviceType); }
    uint metered() const { return 4; } // NM_METERED_GUESS_NO
    QString interfaceName() const { return m_objects->read(&FakeNetworkManagerState::interfaceName); }

private:
    FakeNetworkManagerObjects* m_objects;
};

class FakeWirelessAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager.Device.Wireless")
    Q_PROPERTY(uint Bitrate READ bitrate)
public:
    FakeWirelessAdaptor(FakeNetworkManagerObjects* parent) : QDBusAbstractAdaptor(parent), m_objects(parent) {}
    uint bitrate() const { return m_objects->read(&FakeNetworkManagerState::bitrate); }

private:
    FakeNetworkManagerObjects* m_objects;
};

class FakeNetworkManager {
public:
    explicit FakeNetworkManager(const QString& busAddress, const FakeNetworkManagerState& initial = {})
        : m_connectionName(QStringLiteral("fake-nm-%1").arg(quintptr(this)))
    {
        m_thread.start();
        m_manager = new FakeNetworkManagerObjects;
        m_active = new FakeNetworkManagerObjects;
        m_device = new FakeNetworkManagerObjects;
        new FakeManagerAdaptor(m_manager);
        new FakeActiveConnectionAdaptor(m_active);
        new FakeDeviceAdaptor(m_device);
        new FakeWirelessAdaptor(m_device);
        for (auto* objects : {m_manager, m_active, m_device}) {
            objects->state = initial;
            objects->moveToThread(&m_thread);
        }

        QDBusConnection bus = QDBusConnection::connectToBus(busAddress, m_connectionName);
        m_ok = bus.isConnected() && bus.registerObject(QStringLiteral("/org/freedesktop/NetworkManager"), m_manager,
                                                       QDBusConnection::ExportAdaptors)
            && bus.registerObject(kFakeActivePath, m_active, QDBusConnection::ExportAdaptors)
            && bus.registerObject(kFakeDevicePath, m_device, QDBusConnection::ExportAdaptors)
            && bus.registerService(QStringLiteral("org.freedesktop.NetworkManager"));
    }

    ~FakeNetworkManager()
    {
        QDBusConnection::disconnectFromBus(m_connectionName);
        for (auto* objects : {m_manager, m_active, m_device})
            QMetaObject::invokeMethod(objects, [objects] { delete objects; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    bool isRegistered() const { return m_ok; }

    // Announces a changed manager property the way NetworkManager does.
    bool announce(const QString& property, const QVariant& value)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/NetworkManager"),
                                                         QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("PropertiesChanged"));
        signal << QStringLiteral("org.freedesktop.NetworkManager") << QVariantMap{{property, value}} << QStringList();
        return QDBusConnection(m_connectionName).send(signal);
    }

    template <typename Change>
    void change(Change change)
    {
        for (auto* objects : {m_manager, m_active, m_device}) {
            QMutexLocker lock(&objects->mutex);
            change(objects->state);
        }
    }

private:
    QString m_connectionName;
    QThread m_thread;
    FakeNetworkManagerObjects* m_manager = nullptr;
    FakeNetworkManagerObjects* m_active = nullptr;
    FakeNetworkManagerObjects* m_device = nullptr;
    bool m_ok = false;
};
