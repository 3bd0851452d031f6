#pragma once

#include "Samplers/SystemRoot.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <sys/types.h>

// The /proc and /sys files and folders that one sampler reads on every tick, kept open between
// ticks and read again from offset 0: opening and closing is most of what reading a small
// kernel file costs, and the kernel makes the text anew for every read from the start.
//
// A file is opened anew instead of answering through a stale descriptor:
// - On sysfs and procfs a read through the descriptor of a device that went away fails (ENODEV),
//   and nobody renames files over theirs: a read that fails on a descriptor held from an earlier
//   tick is tried once more on a fresh one. A device renamed away keeps answering through the
//   files held under its old name, though, whatever now carries that name: a sampler that can
//   tell (the network interface's index) lets them go with reopen().
// - Anywhere else (fixture trees) the path is also looked up again before each read and compared
//   with the file held open, so a file replaced by rename or a folder renamed away is noticed.
//
// Not copyable: the descriptors belong to the one sampler.
class SampledFiles final {
public:
    static constexpr std::size_t defaultLimit = 256 * 1024;

    // How the kernel makes a file's text. A sysfs attribute, or a /proc file written by a single
    // show() such as stat and meminfo, comes whole: a read that returns less than was asked is
    // its end. A /proc file written record by record, such as net/route, may stop short of its
    // end and is read until a read returns nothing.
    enum class Text { whole, byRecord };

    explicit SampledFiles(SystemRoot root = SystemRoot());
    ~SampledFiles();
    SampledFiles(const SampledFiles&) = delete;
    SampledFiles& operator=(const SampledFiles&) = delete;
    SampledFiles(SampledFiles&& other) noexcept;
    SampledFiles& operator=(SampledFiles&&) = delete;

    const SystemRoot& root() const { return m_root; }

    // The contents of a file, at most `limit` bytes; nothing when it cannot be opened or read.
    // The text stays valid until the same file is read again or the next sweep().
    std::optional<std::string_view> read(std::string_view relative, std::size_t limit = defaultLimit,
                                         Text text = Text::byRecord);

    // The entry names of a folder, sorted, without "." and ".."; empty when it cannot be listed.
    // Valid until the same folder is listed again or the next sweep().
    const std::vector<std::string>& list(std::string_view relative);

    // Whether the latest read or listing of `relative` had to open it: the first one, or one
    // after its path came to name another file.
    bool openedAnew(std::string_view relative) const;

    // Closes every file and folder held under the folder `relative` (ending in "/"), so that the
    // next read of one opens it anew.
    void reopen(std::string_view relative);

    // Closes every file and folder that was neither read nor listed since the previous sweep, so
    // that what a sampler stopped reading (another interface, a battery taken out) is let go.
    void sweep();

    // How many files and folders are held open.
    std::size_t openCount() const;

private:
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        friend bool operator==(const Identity&, const Identity&) = default;
    };

    struct Entry {
        int fd = -1;
        DIR* folder = nullptr;
        Identity identity;
        bool onKernelFileSystem = false;
        bool used = false;
        bool openedAnew = false;
        std::string contents;
        std::vector<std::string> names;

        void close();
    };

    Entry& entry(std::string_view relative);
    // Makes sure `e` holds the file that `relative` names now; false when nothing can be opened.
    bool hold(Entry& e, std::string_view relative, bool asFolder);
    bool readInto(Entry& e, std::size_t limit, Text text);
    bool listInto(Entry& e);

    SystemRoot m_root;
    std::map<std::string, Entry, std::less<>> m_entries;
};
