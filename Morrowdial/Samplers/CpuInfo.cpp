#include "Samplers/CpuInfo.h"

#include "Samplers/SamplerText.h"

#include <algorithm>
#include <array>
#include <cmath>

CpuInfo::CpuInfo(SystemRoot root, const QLocale& locale)
    : m_files(std::move(root))
    , m_locale(locale)
{
    m_locale.setNumberOptions(QLocale::OmitGroupSeparator);
}

CpuInfo& CpuInfo::shared()
{
    static CpuInfo instance;
    return instance;
}

std::optional<CpuInfo::CpuLoadSnapshot> CpuInfo::parseProcStat(std::string_view text)
{
    while (!text.empty()) {
        std::string_view line = SamplerText::nextLine(text);
        if (SamplerText::nextWord(line) != "cpu")
            continue;
        // user nice system idle iowait irq softirq steal guest guest_nice; older kernels stop
        // after idle, iowait or steal.
        std::array<std::uint64_t, 8> fields{};
        std::size_t count = 0;
        while (count < fields.size()) {
            const std::string_view word = SamplerText::nextWord(line);
            if (word.empty())
                break;
            const auto value = SamplerText::toUInt64(word);
            if (!value)
                return std::nullopt;
            fields[count++] = *value;
        }
        if (count < 4)
            return std::nullopt;
        CpuLoadSnapshot snapshot;
        snapshot.user = fields[0];
        snapshot.nice = fields[1];
        snapshot.system = fields[2] + fields[5] + fields[6] + fields[7];
        snapshot.idle = fields[3] + fields[4];
        return snapshot;
    }
    return std::nullopt;
}

std::optional<CpuInfo::CpuMetrics> CpuInfo::computeMetrics(const CpuLoadSnapshot& previous, const CpuLoadSnapshot& current)
{
    const auto delta = [](std::uint64_t before, std::uint64_t after) {
        return after > before ? double(after - before) : 0.0;
    };
    const double dUser = delta(previous.user, current.user);
    const double dSystem = delta(previous.system, current.system);
    const double dIdle = delta(previous.idle, current.idle);
    const double dNice = delta(previous.nice, current.nice);
    const double total = dUser + dSystem + dIdle + dNice;
    if (total <= 0)
        return std::nullopt;

    const auto bounded = [](double share) {
        return share < 100 ? SamplerText::roundedToHundredths(std::max(share, 0.0)) : 100.0;
    };
    CpuMetrics metrics;
    metrics.usage = bounded((dUser + dSystem + dNice) * 100 / total);
    metrics.system = bounded(dSystem * 100 / total);
    metrics.user = bounded((dUser + dNice) * 100 / total);
    metrics.idle = bounded(dIdle * 100 / total);
    return metrics;
}

void CpuInfo::update()
{
    // Only the first line is wanted; the rest of the file (per-processor and interrupt counters)
    // grows with the machine.
    const auto text = m_files.read("proc/stat", 4096, SampledFiles::Text::whole);
    const auto current = text ? parseProcStat(*text) : std::nullopt;
    if (!current) {
        applyFallbackMetrics();
        return;
    }
    if (!m_previousSnapshot) {
        m_previousSnapshot = current;
        applyFallbackMetrics();
        return;
    }
    const auto metrics = computeMetrics(*m_previousSnapshot, *current);
    m_previousSnapshot = current;
    if (!metrics) {
        applyFallbackMetrics();
        return;
    }
    m_lastValidMetrics = metrics;
    m_percentage = metrics->usage;
    m_system = formatPercentage(metrics->system);
    m_user = formatPercentage(metrics->user);
    m_idle = formatPercentage(metrics->idle);
}

void CpuInfo::applyFallbackMetrics()
{
    if (m_lastValidMetrics) {
        m_percentage = m_lastValidMetrics->usage;
        m_system = formatPercentage(m_lastValidMetrics->system);
        m_user = formatPercentage(m_lastValidMetrics->user);
        m_idle = formatPercentage(m_lastValidMetrics->idle);
        return;
    }
    m_percentage = 0;
    m_system = formatPercentage(0);
    m_user = formatPercentage(0);
    m_idle = formatPercentage(100);
}

QString CpuInfo::formatPercentage(double share) const
{
    if (std::isnan(share))
        share = 100;
    share = std::clamp(share, 0.0, 100.0);
    QString text = m_locale.toString(share, 'f', 2);
    if (text.isEmpty())
        text = QString::asprintf("%.2f", share);
    // Written as every other percentage of the interface is, the sign right after the number.
    return text + QStringLiteral("%");
}
