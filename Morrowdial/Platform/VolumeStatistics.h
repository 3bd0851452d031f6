#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The capacity of the volume holding a path (statvfs), behind an interface so that tests can
// give any figures.
class VolumeStatistics {
public:
    struct Capacity {
        std::int64_t total = 0; // bytes
        std::int64_t available = 0; // bytes an unprivileged user can still write
    };

    virtual ~VolumeStatistics() = default;
    // Nothing when the volume cannot be asked.
    virtual std::optional<Capacity> capacity(const std::string& path) const = 0;

    // statvfs(2).
    static const VolumeStatistics& system();
};
