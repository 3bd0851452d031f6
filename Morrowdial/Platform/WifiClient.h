#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QString>

#include <memory>
#include <optional>

// What the system's Wi-Fi client tells about its default interface, as it reports it: a signal
// of 0 or above and a rate of 0 or below mean the reading is missing.
struct WifiInterfaceReading {
    bool powerOn = false;
    int rssi = 0; // dBm
    double transmitRate = 0.0; // Mbit/s
};

// Called on the quick-status thread only; every call is bounded in time.
class WifiClient {
public:
    virtual ~WifiClient() = default;
    // None when there is no Wi-Fi interface, or no way to ask.
    virtual std::optional<WifiInterfaceReading> defaultInterface() = 0;
};

// No Wi-Fi service: no interface.
class UnavailableWifiClient final : public WifiClient {
public:
    std::optional<WifiInterfaceReading> defaultInterface() override { return std::nullopt; }
};

// NetworkManager on `bus` (the system bus in the program) for the radio's power and the transmit
// rate of the Wi-Fi device carrying its primary connection (else of its first Wi-Fi device), and
// <procRoot>/net/wireless for that device's signal level in dBm.
// Without NetworkManager there is no interface.
std::unique_ptr<WifiClient> makeNetworkManagerWifiClient(const QDBusConnection& bus,
                                                         const QString& procRoot = QStringLiteral("/proc"),
                                                         int timeoutMs = 1000);

// The signal level of `interfaceName` in the text of /proc/net/wireless, in dBm; none when the
// interface is not listed or its level does not parse.
std::optional<int> parseWirelessSignalLevel(const QByteArray& contents, const QString& interfaceName);
