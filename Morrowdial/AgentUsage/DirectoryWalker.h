#pragma once

#include "AgentUsage/FileStamp.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// One regular file met by the walk.
struct WalkedFile {
    std::string path;                 // absolute, in the file system's encoding
    std::int64_t modifiedNanoseconds; // content modification time since the Unix epoch
    std::int64_t size;
    // Which file it is: a file renamed over this one, or written anew and moved here, has
    // another inode even when its time and size are the same.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    // The status change time: a write moves it even when the writer puts the modification time
    // back, which no program can do with this one.
    std::int64_t changedNanoseconds = 0;

    // The file's state as the walk found it, with its times as the kernel gives them.
    FileStamp stamp() const { return {device, inode, size, modifiedNanoseconds, changedNanoseconds}; }
};

// A listing, recursive unless asked otherwise, that keeps going after errors (an unreadable folder is passed over) and
// never follows or reports symbolic links: a link inside the tree would count one file twice.
// Folders are visited depth first with each folder's entries in byte order of their names, so
// the order is the same on every run.
class DirectoryWalker {
public:
    struct Options {
        // Hidden files are not reported and hidden folders not entered.
        bool skipHidden = false;
        // Folders below the root are entered; a flat folder lists only its own entries.
        bool recursive = true;
    };

    // `wants` sees each file name before the file is stat'ed; `found` gets the kept files.
    // Returns false when the root itself could not be opened as a folder.
    static bool walk(const QString& root, Options options, const std::function<bool(std::string_view name)>& wants,
                     const std::function<void(const WalkedFile&)>& found);
};
