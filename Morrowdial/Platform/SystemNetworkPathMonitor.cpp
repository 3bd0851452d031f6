#include "Platform/NetworkPathMonitor.h"

#include <QNetworkInformation>

namespace {

class SystemNetworkPathMonitor final : public NetworkPathMonitor {
public:
    void start() override
    {
        cancel();
        if (!QNetworkInformation::instance()) {
            if (!QNetworkInformation::loadBackendByName(u"networkmanager"))
                QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
        }
        QNetworkInformation* info = QNetworkInformation::instance();
        if (!info)
            return;
        m_connections = {
            connect(info, &QNetworkInformation::reachabilityChanged, this, &SystemNetworkPathMonitor::report),
            connect(info, &QNetworkInformation::transportMediumChanged, this, &SystemNetworkPathMonitor::report),
        };
        // Qt reports changes only; on a steady network the current state would never arrive.
        report();
    }

    void cancel() override
    {
        for (const auto& connection : m_connections)
            disconnect(connection);
        m_connections.clear();
    }

private:
    void report()
    {
        const QNetworkInformation* info = QNetworkInformation::instance();
        if (!info || info->reachability() == QNetworkInformation::Reachability::Unknown)
            return;
        NetworkPath path;
        path.satisfied = info->reachability() != QNetworkInformation::Reachability::Disconnected;
        path.usesWifi = info->transportMedium() == QNetworkInformation::TransportMedium::WiFi;
        path.usesWiredEthernet = info->transportMedium() == QNetworkInformation::TransportMedium::Ethernet;
        Q_EMIT pathUpdated(path);
    }

    QList<QMetaObject::Connection> m_connections;
};

} // namespace

std::unique_ptr<NetworkPathMonitor> makeSystemNetworkPathMonitor()
{
    return std::make_unique<SystemNetworkPathMonitor>();
}
