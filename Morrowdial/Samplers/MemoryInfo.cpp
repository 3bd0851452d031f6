#include "Samplers/MemoryInfo.h"

#include "Samplers/SamplerText.h"

#include <algorithm>
#include <cmath>

MemoryInfo::MemoryInfo(SystemRoot root)
    : m_files(std::move(root))
{
}

MemoryInfo& MemoryInfo::shared()
{
    static MemoryInfo instance;
    return instance;
}

std::optional<MemoryInfo::Statistics> MemoryInfo::parseMeminfo(std::string_view text)
{
    std::optional<std::uint64_t> total, available, freeBytes, buffers, cached;
    std::uint64_t wired = 0;
    std::uint64_t zswap = 0;
    while (!text.empty()) {
        std::string_view line = SamplerText::nextLine(text);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view key = line.substr(0, colon);
        line.remove_prefix(colon + 1);
        const auto amount = SamplerText::toUInt64(SamplerText::nextWord(line));
        if (!amount)
            continue;
        // Values are in kB (KiB) unless the line carries no unit, as HugePages counts do.
        const std::string_view unit = SamplerText::nextWord(line);
        if (unit != "kB")
            continue;
        if (*amount > UINT64_MAX / 1024)
            continue;
        const std::uint64_t bytes = *amount * 1024;
        if (key == "MemTotal")
            total = bytes;
        else if (key == "MemAvailable")
            available = bytes;
        else if (key == "MemFree")
            freeBytes = bytes;
        else if (key == "Buffers")
            buffers = bytes;
        else if (key == "Cached")
            cached = bytes;
        else if (key == "SUnreclaim" || key == "KernelStack" || key == "PageTables" || key == "Unevictable")
            wired += bytes;
        else if (key == "Zswap")
            zswap = bytes;
    }
    if (!total || *total == 0)
        return std::nullopt;
    Statistics statistics;
    statistics.total = *total;
    if (available)
        statistics.available = *available;
    else if (freeBytes) // kernels before 3.14 have no MemAvailable
        statistics.available = *freeBytes + buffers.value_or(0) + cached.value_or(0);
    else
        return std::nullopt;
    statistics.available = std::min(statistics.available, statistics.total);
    statistics.wired = wired;
    statistics.compressed = zswap;
    return statistics;
}

std::optional<std::uint64_t> MemoryInfo::parseZramMemoryUsed(std::string_view mmStat)
{
    // orig_data_size compr_data_size mem_used_total mem_limit ...
    SamplerText::nextWord(mmStat);
    SamplerText::nextWord(mmStat);
    return SamplerText::toUInt64(SamplerText::nextWord(mmStat));
}

MemoryInfo::Usage MemoryInfo::computeUsage(const Statistics& statistics)
{
    const double total = double(statistics.total) / gigaByte;
    const double used = double(statistics.total - std::min(statistics.available, statistics.total)) / gigaByte;
    const double wired = double(statistics.wired) / gigaByte;
    const double compressed = double(statistics.compressed) / gigaByte;

    Usage usage;
    const double share = used * 100 / total;
    usage.percentage = std::isnan(share) ? 99.9 : SamplerText::roundedToHundredths(std::min(share, 99.9));
    usage.pressure = SamplerText::roundedToHundredths((wired + compressed) * 100 / total);
    // The kernel's and the compressor's shares are counted apart from "used", so they can exceed
    // it on a machine that is almost idle; applications never use less than nothing.
    usage.app = SamplerText::roundedToHundredths(std::max(used - wired - compressed, 0.0));
    usage.wired = SamplerText::roundedToHundredths(wired);
    usage.compressed = SamplerText::roundedToHundredths(compressed);
    return usage;
}

QString MemoryInfo::gigabyteText(double gigabytes)
{
    return QString::fromStdString(SamplerText::shortestDecimal(SamplerText::roundedToHundredths(gigabytes)))
        + QStringLiteral(" GB");
}

void MemoryInfo::update()
{
    const auto text = m_files.read("proc/meminfo", SampledFiles::defaultLimit, SampledFiles::Text::whole);
    auto statistics = text ? parseMeminfo(*text) : std::nullopt;
    if (!statistics) {
        m_files.sweep();
        return;
    }
    for (const std::string& device : m_files.list("sys/block")) {
        if (device.rfind("zram", 0) != 0)
            continue;
        const auto mmStat = m_files.read("sys/block/" + device + "/mm_stat", 1024, SampledFiles::Text::whole);
        if (const auto used = mmStat ? parseZramMemoryUsed(*mmStat) : std::nullopt)
            statistics->compressed += *used;
    }
    m_files.sweep();
    const Usage usage = computeUsage(*statistics);
    m_percentage = usage.percentage;
    m_pressure = usage.pressure;
    m_app = gigabyteText(usage.app);
    m_wired = gigabyteText(usage.wired);
    m_compressed = gigabyteText(usage.compressed);
}
