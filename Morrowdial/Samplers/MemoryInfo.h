#pragma once

#include "Samplers/SampledFiles.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>

// Memory in use, from /proc/meminfo and the compressed stores (zswap, zram), read on every tick.
class MemoryInfo final {
public:
    // The figures of one read, in bytes.
    struct Statistics {
        std::uint64_t total = 0;
        std::uint64_t available = 0;
        // Kernel memory that cannot be paged out: unreclaimable slab, kernel stacks, page
        // tables and unevictable (locked) pages.
        std::uint64_t wired = 0;
        // Compressed pages held in memory: the zswap pool and the zram devices' own use.
        std::uint64_t compressed = 0;
    };

    // One read turned into what is shown; sizes in gigabytes (2^30 bytes).
    struct Usage {
        double percentage = 0;
        double pressure = 0;
        double app = 0;
        double wired = 0;
        double compressed = 0;
    };

    static constexpr double gigaByte = 1'073'741'824.0;

    explicit MemoryInfo(SystemRoot root = SystemRoot());

    static MemoryInfo& shared();

    // Reads the statistics; a failed read keeps the previous values.
    void update();

    // In use, in percent of physical memory, at most 99.9.
    double percentage() const { return m_percentage; }
    // Wired plus compressed, in percent of physical memory.
    double pressure() const { return m_pressure; }
    const QString& app() const { return m_app; }
    const QString& wired() const { return m_wired; }
    const QString& compressed() const { return m_compressed; }

    // /proc/meminfo; nothing without a usable MemTotal. The compressed figure holds zswap only.
    static std::optional<Statistics> parseMeminfo(std::string_view text);
    // The memory a zram device uses (mem_used_total, the third field of mm_stat), in bytes.
    static std::optional<std::uint64_t> parseZramMemoryUsed(std::string_view mmStat);
    static Usage computeUsage(const Statistics& statistics);
    // Gigabytes as "3.4 GB": two decimals at most, at least one.
    static QString gigabyteText(double gigabytes);

private:
    SampledFiles m_files;
    double m_percentage = 0;
    double m_pressure = 0;
    QString m_app;
    QString m_wired;
    QString m_compressed;
};
