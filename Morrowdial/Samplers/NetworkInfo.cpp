#include "Samplers/NetworkInfo.h"

#include "Core/L10n.h"
#include "Samplers/ByteCountFormatter.h"
#include "Samplers/SamplerText.h"

#include <cmath>
#include <limits>

namespace {

constexpr unsigned kRouteUp = 0x0001; // RTF_UP

std::optional<std::uint32_t> hexWord(std::string_view word)
{
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value, 16);
    if (word.empty() || error != std::errc() || end != word.data() + word.size())
        return std::nullopt;
    return value;
}

bool isPlainInterfaceName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

double rate(std::uint64_t before, std::uint64_t after, double seconds)
{
    // A counter that went down (the interface was reset) gives no rate for the interval.
    return after >= before ? double(after - before) / seconds : 0.0;
}

} // namespace

NetworkInfo::NetworkInfo(SystemRoot root, const Clock& clock, const InterfaceAddresses& interfaces, const QLocale& locale)
    : m_files(std::move(root))
    , m_clock(clock)
    , m_interfaces(interfaces)
    , m_locale(locale)
{
}

NetworkInfo& NetworkInfo::shared()
{
    static NetworkInfo instance;
    return instance;
}

std::optional<std::string> NetworkInfo::parseDefaultRouteInterface(std::string_view routeText)
{
    SamplerText::nextLine(routeText); // Iface Destination Gateway Flags RefCnt Use Metric Mask ...
    std::optional<std::string> best;
    std::uint64_t bestMetric = std::numeric_limits<std::uint64_t>::max();
    while (!routeText.empty()) {
        std::string_view line = SamplerText::nextLine(routeText);
        const std::string_view name = SamplerText::nextWord(line);
        const auto destination = hexWord(SamplerText::nextWord(line));
        SamplerText::nextWord(line); // gateway
        const auto flags = hexWord(SamplerText::nextWord(line));
        SamplerText::nextWord(line); // refcnt
        SamplerText::nextWord(line); // use
        const auto metric = SamplerText::toUInt64(SamplerText::nextWord(line));
        const auto mask = hexWord(SamplerText::nextWord(line));
        if (!isPlainInterfaceName(name) || !destination || !flags || !metric || !mask)
            continue;
        if (*destination != 0 || *mask != 0 || !(*flags & kRouteUp))
            continue;
        if (!best || *metric < bestMetric) {
            best = std::string(name);
            bestMetric = *metric;
        }
    }
    return best;
}

std::optional<std::string> NetworkInfo::fallbackInterface(const std::vector<InterfaceAddresses::Entry>& entries)
{
    for (const auto& entry : entries) {
        if (entry.up && !entry.loopback && entry.ipv4 && isPlainInterfaceName(entry.name))
            return entry.name;
    }
    return std::nullopt;
}

QString NetworkInfo::rateText(double bytesPerSecond, const QLocale& locale)
{
    double whole = std::floor(std::max(bytesPerSecond, 0.0));
    if (!std::isfinite(whole) || whole > double(std::numeric_limits<std::int64_t>::max() / 2))
        whole = 0;
    return ByteCountFormatter::format(std::int64_t(whole), ByteCountFormatter::Style::Binary,
               ByteCountFormatter::KB | ByteCountFormatter::MB | ByteCountFormatter::GB, locale)
        + QStringLiteral("/s");
}

NetworkSample NetworkInfo::sample()
{
    std::optional<std::string> primary;
    if (const auto route = m_files.read("proc/net/route"))
        primary = parseDefaultRouteInterface(*route);
    if (!primary) {
        if (const auto entries = m_interfaces.list())
            primary = fallbackInterface(*entries);
    }

    CounterBase current{std::string(), 0, 0, 0, m_clock.monotonic()};
    if (primary) {
        const std::string folder = "sys/class/net/" + *primary + "/statistics/";
        // A device renamed away (`ip link set d0 name d9`) still answers through the files held
        // open under its old name, also once another device has taken that name. The name's index
        // tells the two apart: looked up before the files are opened, a change is seen at the
        // latest on the next tick.
        const unsigned index = m_interfaces.index(*primary);
        if (*primary == m_heldInterface && index != m_heldIndex)
            m_files.reopen(folder);
        m_heldInterface = *primary;
        m_heldIndex = index;
        const auto sent = m_files.read(folder + "tx_bytes", 64, SampledFiles::Text::whole);
        const auto upload = sent ? SamplerText::toUInt64(*sent) : std::nullopt;
        const auto received = m_files.read(folder + "rx_bytes", 64, SampledFiles::Text::whole);
        const auto download = received ? SamplerText::toUInt64(*received) : std::nullopt;
        if (upload && download) {
            current.interface = *primary;
            current.index = index;
            current.upload = *upload;
            current.download = *download;
        }
    }
    m_files.sweep();

    const bool switched = m_previous && !m_previous->interface.empty() && !current.interface.empty()
        && (m_previous->interface != current.interface || m_previous->index != current.index);
    if (switched) {
        // Another interface carries the default route now (Wi-Fi to Ethernet, or a new device
        // under the old name): the last rate was the other one's, and these counters are no base
        // yet. Nothing is shown to flow until this interface's own first delta.
        m_lastUploadSpeed = 0;
        m_lastDownloadSpeed = 0;
        m_awaitingFirstSample = false;
    } else if (m_previous && current.time - m_previous->time >= minimumInterval) {
        if (current.interface.empty()) {
            // No link: nothing flows until one comes back.
            m_lastUploadSpeed = 0;
            m_lastDownloadSpeed = 0;
            m_awaitingFirstSample = false;
        } else if (m_previous->interface == current.interface) {
            const double seconds = std::chrono::duration<double>(current.time - m_previous->time).count();
            m_lastUploadSpeed = rate(m_previous->upload, current.upload, seconds);
            m_lastDownloadSpeed = rate(m_previous->download, current.download, seconds);
            m_awaitingFirstSample = false;
        }
        // Counters of a link that just came back are no base for a rate: the interval starts again.
    }
    m_previous = std::move(current);

    NetworkSample result;
    result.upload = m_lastUploadSpeed;
    result.download = m_lastDownloadSpeed;
    if (m_awaitingFirstSample) {
        result.uploadDescription = L10n::string(QStringLiteral("正在采样"));
        result.downloadDescription = result.uploadDescription;
    } else {
        result.uploadDescription = rateText(m_lastUploadSpeed, m_locale);
        result.downloadDescription = rateText(m_lastDownloadSpeed, m_locale);
    }
    if (primary) {
        if (const auto address = m_interfaces.ipv4Address(*primary))
            result.ipAddress = QString::fromStdString(*address);
    }
    return result;
}
