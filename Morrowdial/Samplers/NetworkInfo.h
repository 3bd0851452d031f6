#pragma once

#include "Core/Clock.h"
#include "Platform/InterfaceAddresses.h"
#include "Samplers/SampledFiles.h"

#include <QLocale>
#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One network sample: the rates of the primary interface and its IPv4 address.
struct NetworkSample {
    double upload = 0; // bytes per second
    double download = 0;
    QString uploadDescription;
    QString downloadDescription;
    std::optional<QString> ipAddress;
};

// Throughput and address of the primary interface: the one carrying the default route, read on
// every tick from the interface's 64-bit byte counters. With no interface to read (no default
// route and no interface up with an address, or counters that cannot be read) the link is gone:
// nothing flows, and the rates fall to 0.
class NetworkInfo final {
public:
    // Rates need two samples at least this far apart.
    static constexpr std::chrono::milliseconds minimumInterval{200};

    explicit NetworkInfo(SystemRoot root = SystemRoot(), const Clock& clock = Clock::system(),
        const InterfaceAddresses& interfaces = InterfaceAddresses::system(), const QLocale& locale = QLocale::system());

    static NetworkInfo& shared();

    NetworkSample sample();

    // The interface of the default IPv4 route in /proc/net/route (the lowest metric wins).
    static std::optional<std::string> parseDefaultRouteInterface(std::string_view routeText);
    // Without a default route: the first interface that is up, not loopback, and has an IPv4
    // address.
    static std::optional<std::string> fallbackInterface(const std::vector<InterfaceAddresses::Entry>& entries);
    // A rate as "12 KB/s": binary units, kilobytes to gigabytes.
    static QString rateText(double bytesPerSecond, const QLocale& locale);

private:
    struct CounterBase {
        std::string interface; // empty: no link
        unsigned index = 0; // of the device carrying that name, 0 when not known
        std::uint64_t upload = 0;
        std::uint64_t download = 0;
        std::chrono::nanoseconds time{0};
    };

    SampledFiles m_files;
    const Clock& m_clock;
    const InterfaceAddresses& m_interfaces;
    QLocale m_locale;
    std::optional<CounterBase> m_previous;
    // The interface whose counter files are held open, and the index its name stood for then.
    std::string m_heldInterface;
    unsigned m_heldIndex = 0;
    double m_lastUploadSpeed = 0;
    double m_lastDownloadSpeed = 0;
    bool m_awaitingFirstSample = true;
};
