#include "Platform/WifiClient.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFile>
#include <QHash>
#include <QList>
#include <QVariant>
#include <QVariantMap>

#include <cmath>

namespace {

const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kManagerInterface = QStringLiteral("org.freedesktop.NetworkManager");
const QString kDeviceInterface = QStringLiteral("org.freedesktop.NetworkManager.Device");
const QString kActiveConnectionInterface = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString kWirelessInterface = QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless");
constexpr uint kDeviceTypeWifi = 2; // NM_DEVICE_TYPE_WIFI

class NetworkManagerWifiClient final : public WifiClient {
public:
    NetworkManagerWifiClient(const QDBusConnection& bus, QString procRoot, int timeoutMs)
        : m_bus(bus), m_procRoot(std::move(procRoot)), m_timeoutMs(timeoutMs)
    {
    }

    std::optional<WifiInterfaceReading> defaultInterface() override
    {
        if (!m_bus.isConnected())
            return std::nullopt;
        const QVariantMap manager = properties(kManagerPath, kManagerInterface);
        const auto device = wifiDeviceInUse(manager);
        if (!device)
            return std::nullopt;

        WifiInterfaceReading reading;
        const QVariant hardware = manager.value(QStringLiteral("WirelessHardwareEnabled"));
        // The radio is on only when neither the software nor the hardware switch turns it off.
        reading.powerOn = manager.value(QStringLiteral("WirelessEnabled")).toBool()
            && (!hardware.isValid() || hardware.toBool());
        if (const auto bitrate = property(*device, kWirelessInterface, QStringLiteral("Bitrate")))
            reading.transmitRate = double(bitrate->toUInt()) / 1000.0; // kbit/s
        if (const auto name = property(*device, kDeviceInterface, QStringLiteral("Interface"))) {
            QFile file(m_procRoot + QStringLiteral("/net/wireless"));
            if (file.open(QIODevice::ReadOnly))
                reading.rssi = parseWirelessSignalLevel(file.read(64 * 1024), name->toString()).value_or(0);
        }
        return reading;
    }

private:
    std::optional<QVariant> property(const QString& path, const QString& interface, const QString& name)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                           QStringLiteral("Get"));
        call << interface << name;
        const QDBusMessage reply = m_bus.call(call, QDBus::Block, m_timeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return std::nullopt;
        return reply.arguments().constFirst().value<QDBusVariant>().variant();
    }

    // All of an interface's properties in one call; empty when the object does not answer.
    QVariantMap properties(const QString& path, const QString& interface)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                           QStringLiteral("GetAll"));
        call << interface;
        const QDBusMessage reply = m_bus.call(call, QDBus::Block, m_timeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return qdbus_cast<QVariantMap>(reply.arguments().constFirst());
    }

    static QList<QString> objectPaths(const QVariant& value)
    {
        QList<QString> paths;
        if (value.canConvert<QDBusArgument>()) {
            const auto argument = value.value<QDBusArgument>();
            if (argument.currentType() != QDBusArgument::ArrayType)
                return paths;
            argument.beginArray();
            while (!argument.atEnd()) {
                QDBusObjectPath path;
                argument >> path;
                paths.append(path.path());
            }
            argument.endArray();
        }
        return paths;
    }

    // The Wi-Fi device carrying the primary connection (a USB adapter in use beside an idle
    // built-in card), else the first Wi-Fi device listed.
    std::optional<QString> wifiDeviceInUse(const QVariantMap& manager)
    {
        // Device types asked in this read only: NetworkManager numbers its device paths afresh when
        // it restarts, so an answer kept longer could describe another device.
        QHash<QString, bool> isWifi;
        const QString primaryPath = manager.value(QStringLiteral("PrimaryConnection")).value<QDBusObjectPath>().path();
        if (!primaryPath.isEmpty() && primaryPath != QLatin1String("/")) {
            if (const auto carriers = property(primaryPath, kActiveConnectionInterface, QStringLiteral("Devices"))) {
                if (const auto device = firstWifiDevice(objectPaths(*carriers), isWifi))
                    return device;
            }
        }
        return firstWifiDevice(objectPaths(manager.value(QStringLiteral("Devices"))), isWifi);
    }

    std::optional<QString> firstWifiDevice(const QList<QString>& devices, QHash<QString, bool>& isWifi)
    {
        for (const QString& device : devices) {
            auto known = isWifi.constFind(device);
            if (known == isWifi.cend()) {
                const auto type = property(device, kDeviceInterface, QStringLiteral("DeviceType"));
                known = isWifi.insert(device, type && type->toUInt() == kDeviceTypeWifi);
            }
            if (*known)
                return device;
        }
        return std::nullopt;
    }

    QDBusConnection m_bus;
    const QString m_procRoot;
    const int m_timeoutMs;
};

} // namespace

std::optional<int> parseWirelessSignalLevel(const QByteArray& contents, const QString& interfaceName)
{
    // Inter-| sta-|   Quality        | ...
    //  face | tus | link level noise | ...
    //  wlan0: 0000   56.  -54.  -256   ...
    const QByteArray wanted = interfaceName.toUtf8() + ':';
    for (const QByteArray& rawLine : contents.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (!line.startsWith(wanted))
            continue;
        const QList<QByteArray> fields = line.mid(wanted.size()).simplified().split(' ');
        if (fields.size() < 3)
            return std::nullopt;
        QByteArray level = fields.at(2);
        if (level.endsWith('.'))
            level.chop(1);
        bool ok = false;
        const double value = level.toDouble(&ok);
        if (!ok || !std::isfinite(value) || std::abs(value) > 1000.0)
            return std::nullopt;
        return int(std::lround(value));
    }
    return std::nullopt;
}

std::unique_ptr<WifiClient> makeNetworkManagerWifiClient(const QDBusConnection& bus, const QString& procRoot,
                                                         int timeoutMs)
{
    return std::make_unique<NetworkManagerWifiClient>(bus, procRoot, timeoutMs);
}
