#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <sys/stat.h>

// One state of a file: where it lives, its size, and its modification and change times to the
// nanosecond. The change time moves with every write, also one that keeps the size and puts the
// modification time back, so an equal stamp means the file was left as it was.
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

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};
