#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <sys/stat.h>

// One state of a file: where it lives, its size, and its modification and change times to the
// nanosecond. The change time moves with every write, also one that keeps the size and puts the
// modification time back, so an equal stamp means the file was left as it was, once the stamp
// has settled (see settledAt()).
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedNanoseconds = 0;

    static FileStamp of(const struct stat& info);
    // The file at `path`, links followed; nothing when it cannot be looked at (a missing file
    // included). Looking never opens it, so a FIFO there cannot make it wait.
    static std::optional<FileStamp> at(const QString& path);

    // The coarsest time stamp a file system may give: FAT keeps times in steps of 2 s, ext4 with
    // 128-byte inodes, some NFS exports and FUSE file systems in whole seconds. A write stamped
    // with such a time is stamped with the start of its step, so until the step has passed, a
    // second write of the same size leaves the stamp as it was.
    static constexpr std::int64_t coarsestStepNanoseconds = 2'000'000'000;
    // The clock file systems stamp files with (CLOCK_REALTIME_COARSE), in nanoseconds. Taken
    // before a file is looked at, it is the time to pass to settledAt().
    static std::int64_t clockNanoseconds();
    // Whether a write made after the clock read `clock` shows as another change time: the stamp's
    // change time lies before it by more than the coarsest step.
    bool settledAt(std::int64_t clock) const { return changedNanoseconds < clock - coarsestStepNanoseconds; }

    // For tests: stamps as a file system that keeps times in steps of `nanoseconds` gives them
    // (each time rounded down to its step); 0 gives them as they are. Process-wide.
    static void roundTimesTo(std::int64_t nanoseconds);

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};
