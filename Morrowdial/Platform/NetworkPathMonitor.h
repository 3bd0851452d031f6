#pragma once

#include <QObject>

#include <memory>

// One state of the network path: whether the computer can reach a network and over what.
struct NetworkPath {
    bool satisfied = false;
    bool usesWifi = false;
    bool usesWiredEthernet = false;
};

Q_DECLARE_METATYPE(NetworkPath)

// Reports the network path as it changes. Lives on, and is driven from, the quick-status thread;
// `pathUpdated` is sent there too.
class NetworkPathMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~NetworkPathMonitor() override = default;

    // Starts reporting; the current path, when known, is reported at once.
    virtual void start() = 0;
    // Stops reporting.
    virtual void cancel() = 0;

Q_SIGNALS:
    void pathUpdated(const NetworkPath& path);
};

// Nothing to watch: reports nothing, so the connection stays "checking".
class UnavailableNetworkPathMonitor final : public NetworkPathMonitor {
    Q_OBJECT
public:
    using NetworkPathMonitor::NetworkPathMonitor;
    void start() override {}
    void cancel() override {}
};

// QNetworkInformation: the NetworkManager backend when it loads, else one that knows
// reachability only (the medium is then unknown, which reads as "other").
std::unique_ptr<NetworkPathMonitor> makeSystemNetworkPathMonitor();
