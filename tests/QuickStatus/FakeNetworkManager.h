#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QList>
#include <QMutex>
#include <QThread>

#include <array>
#include <atomic>

// The part of NetworkManager's D-Bus interface that the program reads: the manager, one active
// connection and one or two devices, registered on a private bus from a thread of its own (so a
// client in the test's main thread can make blocking calls to it).
struct FakeNetworkManagerState {
    bool wirelessEnabled = true;
    bool wirelessHardwareEnabled = true;
    uint state = 70; // NM_STATE_CONNECTED_GLOBAL
    uint connectivity = 4; // NM_CONNECTIVITY_FULL
    uint deviceType = 2; // NM_DEVICE_TYPE_WIFI
    QString interfaceName = QStringLiteral("wlan0");
    uint bitrate = 866700; // kbit/s
    // A second device listed after the first, such as a USB Wi-Fi adapter.
    bool secondDevice = false;
    uint secondDeviceType = 2;
    QString secondInterfaceName = QStringLiteral("wlx00c0ca");
    uint secondBitrate = 72200;
    // The device the primary connection runs over: 1 or 2, or 0 for no primary connection ("/").
    int primaryDevice = 1;
};

class FakeNetworkManagerObjects : public QObject {
public:
    QMutex mutex;
    FakeNetworkManagerState state;
    std::atomic<int> deviceTypeReads = 0;

    template <typename T>
    T read(T FakeNetworkManagerState::*member)
    {
        QMutexLocker lock(&mutex);
        return state.*member;
    }
};

inline const QString kFakeDevicePath = QStringLiteral("/org/freedesktop/NetworkManager/Devices/1");
inline const QString kFakeSecondDevicePath = QStringLiteral("/org/freedesktop/NetworkManager/Devices/2");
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
    QList<QDBusObjectPath> devices() const
    {
        QList<QDBusObjectPath> paths{QDBusObjectPath(kFakeDevicePath)};
        if (m_objects->read(&FakeNetworkManagerState::secondDevice))
            paths.append(QDBusObjectPath(kFakeSecondDevicePath));
        return paths;
    }
    bool wirelessEnabled() const { return m_objects->read(&FakeNetworkManagerState::wirelessEnabled); }
    bool wirelessHardwareEnabled() const { return m_objects->read(&FakeNetworkManagerState::wirelessHardwareEnabled); }
    uint state() const { return m_objects->read(&FakeNetworkManagerState::state); }
    uint connectivity() const { return m_objects->read(&FakeNetworkManagerState::connectivity); }
    QDBusObjectPath primaryConnection() const
    {
        return QDBusObjectPath(m_objects->read(&FakeNetworkManagerState::primaryDevice) == 0 ? QStringLiteral("/")
                                                                                            : kFakeActivePath);
    }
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
    bool second() const { return m_objects->read(&FakeNetworkManagerState::primaryDevice) == 2; }
    QList<QDBusObjectPath> devices() const
    {
        return {QDBusObjectPath(second() ? kFakeSecondDevicePath : kFakeDevicePath)};
    }
    QString type() const
    {
        const uint deviceType = m_objects->read(second() ? &FakeNetworkManagerState::secondDeviceType
                                                         : &FakeNetworkManagerState::deviceType);
        return deviceType == 2 ? QStringLiteral("802-11-wireless") : QStringLiteral("802-3-ethernet");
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
    FakeDeviceAdaptor(FakeNetworkManagerObjects* parent, bool second)
        : QDBusAbstractAdaptor(parent), m_objects(parent), m_second(second)
    {
    }
    uint deviceType() const
    {
        ++m_objects->deviceTypeReads;
        return m_objects->read(m_second ? &FakeNetworkManagerState::secondDeviceType : &FakeNetworkManagerState::deviceType);
    }
    uint metered() const { return 4; } // NM_METERED_GUESS_NO
    QString interfaceName() const
    {
        return m_objects->read(m_second ? &FakeNetworkManagerState::secondInterfaceName
                                        : &FakeNetworkManagerState::interfaceName);
    }

private:
    FakeNetworkManagerObjects* m_objects;
    bool m_second;
};

class FakeWirelessAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager.Device.Wireless")
    Q_PROPERTY(uint Bitrate READ bitrate)
public:
    FakeWirelessAdaptor(FakeNetworkManagerObjects* parent, bool second)
        : QDBusAbstractAdaptor(parent), m_objects(parent), m_second(second)
    {
    }
    uint bitrate() const
    {
        return m_objects->read(m_second ? &FakeNetworkManagerState::secondBitrate : &FakeNetworkManagerState::bitrate);
    }

private:
    FakeNetworkManagerObjects* m_objects;
    bool m_second;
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
        m_secondDevice = new FakeNetworkManagerObjects;
        new FakeManagerAdaptor(m_manager);
        new FakeActiveConnectionAdaptor(m_active);
        new FakeDeviceAdaptor(m_device, false);
        new FakeWirelessAdaptor(m_device, false);
        new FakeDeviceAdaptor(m_secondDevice, true);
        new FakeWirelessAdaptor(m_secondDevice, true);
        for (auto* objects : allObjects()) {
            objects->state = initial;
            objects->moveToThread(&m_thread);
        }

        QDBusConnection bus = QDBusConnection::connectToBus(busAddress, m_connectionName);
        m_ok = bus.isConnected() && bus.registerObject(QStringLiteral("/org/freedesktop/NetworkManager"), m_manager,
                                                       QDBusConnection::ExportAdaptors)
            && bus.registerObject(kFakeActivePath, m_active, QDBusConnection::ExportAdaptors)
            && bus.registerObject(kFakeDevicePath, m_device, QDBusConnection::ExportAdaptors)
            && bus.registerObject(kFakeSecondDevicePath, m_secondDevice, QDBusConnection::ExportAdaptors)
            && bus.registerService(QStringLiteral("org.freedesktop.NetworkManager"));
    }

    ~FakeNetworkManager()
    {
        QDBusConnection::disconnectFromBus(m_connectionName);
        for (auto* objects : allObjects())
            QMetaObject::invokeMethod(objects, [objects] { delete objects; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    bool isRegistered() const { return m_ok; }

    // How often the devices' types were asked, both devices together.
    int deviceTypeReads() const { return m_device->deviceTypeReads + m_secondDevice->deviceTypeReads; }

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
        for (auto* objects : allObjects()) {
            QMutexLocker lock(&objects->mutex);
            change(objects->state);
        }
    }

private:
    std::array<FakeNetworkManagerObjects*, 4> allObjects() const
    {
        return {m_manager, m_active, m_device, m_secondDevice};
    }

    QString m_connectionName;
    QThread m_thread;
    FakeNetworkManagerObjects* m_manager = nullptr;
    FakeNetworkManagerObjects* m_active = nullptr;
    FakeNetworkManagerObjects* m_device = nullptr;
    FakeNetworkManagerObjects* m_secondDevice = nullptr;
    bool m_ok = false;
};
