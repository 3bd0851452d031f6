#pragma once

#include "Samplers/SampledFiles.h"

#include <QLocale>
#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>

// How busy the processors were between two samples, from the cumulative tick counters of
// /proc/stat.
class CpuInfo final {
public:
    // Ticks since boot, summed over all processors. The kernel's counters are 64-bit.
    struct CpuLoadSnapshot {
        std::uint64_t user = 0;
        std::uint64_t system = 0;
        std::uint64_t idle = 0;
        std::uint64_t nice = 0;
    };

    // Shares of one interval in percent, 0 to 100, two decimals.
    struct CpuMetrics {
        double usage = 0;
        double system = 0;
        double user = 0;
        double idle = 0;
    };

    // The share texts use `locale`'s decimal separator, like "12.50 %": the desktop's, unless
    // told otherwise.
    explicit CpuInfo(SystemRoot root = SystemRoot(), const QLocale& locale = QLocale::system());

    static CpuInfo& shared();

    // Takes one sample. The first one only records the counters; later ones measure the
    // interval since the previous call, whatever its length.
    void update();

    double percentage() const { return m_percentage; }
    const QString& system() const { return m_system; }
    const QString& user() const { return m_user; }
    const QString& idle() const { return m_idle; }

    // The aggregate "cpu" line of /proc/stat. iowait counts as idle; irq, softirq and steal as
    // system; guest time is already inside user (and guest_nice inside nice).
    static std::optional<CpuLoadSnapshot> parseProcStat(std::string_view text);
    // The shares of the interval between two snapshots; nothing when no tick passed. A counter
    // that went down counts as no change.
    static std::optional<CpuMetrics> computeMetrics(const CpuLoadSnapshot& previous, const CpuLoadSnapshot& current);

    QString formatPercentage(double share) const;

private:
    void applyFallbackMetrics();

    SampledFiles m_files;
    QLocale m_locale;
    double m_percentage = 0;
    QString m_system;
    QString m_user;
    QString m_idle;
    std::optional<CpuLoadSnapshot> m_previousSnapshot;
    std::optional<CpuMetrics> m_lastValidMetrics;
};
