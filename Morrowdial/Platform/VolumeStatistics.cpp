#include "Platform/VolumeStatistics.h"

#include <limits>

#include <sys/statvfs.h>

namespace {

class StatvfsVolumeStatistics final : public VolumeStatistics {
public:
    std::optional<Capacity> capacity(const std::string& path) const override
    {
        struct statvfs info {};
        if (::statvfs(path.c_str(), &info) != 0)
            return std::nullopt;
        const auto bytes = [&](unsigned long long blocks) -> std::optional<std::int64_t> {
            const unsigned long long size = info.f_frsize ? info.f_frsize : info.f_bsize;
            if (size != 0 && blocks > std::uint64_t(std::numeric_limits<std::int64_t>::max()) / size)
                return std::nullopt;
            return std::int64_t(blocks * size);
        };
        const auto total = bytes(info.f_blocks);
        const auto available = bytes(info.f_bavail);
        if (!total || !available)
            return std::nullopt;
        return Capacity{*total, *available};
    }
};

} // namespace

const VolumeStatistics& VolumeStatistics::system()
{
    static const StatvfsVolumeStatistics instance;
    return instance;
}
