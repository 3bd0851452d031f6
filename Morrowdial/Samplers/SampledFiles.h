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
// Before each read the path is looked up again and compared with the file held open, so a file
// replaced by rename, a folder renamed away or a device that went away (and maybe came back under
// the same name) is opened anew instead of answering through a stale descriptor. A read that
// fails on a descriptor held from an earlier tick is tried once more on a fresh one.
//
// Not copyable: the descriptors belong to the one sampler.
class SampledFiles final {
public:
    static constexpr std::size_t defaultLimit = 256 * 1024;

    explicit SampledFiles(SystemRoot root = SystemRoot());
    ~SampledFiles();
    SampledFiles(const SampledFiles&) = delete;
    SampledFiles& operator=(const SampledFiles&) = delete;
    SampledFiles(SampledFiles&& other) noexcept;
    SampledFiles& operator=(SampledFiles&&) = delete;

    const SystemRoot& root() const { return m_root; }

    // The contents of a file, at most `limit` bytes; nothing when it cannot be opened or read.
    // The text stays valid until the same file is read again or the next sweep().
    std::optional<std::string_view> read(std::string_view relative, std::size_t limit = defaultLimit);

    // The entry names of a folder, sorted, without "." and ".."; empty when it cannot be listed.
    // Valid until the same folder is listed again or the next sweep().
    const std::vector<std::string>& list(std::string_view relative);

    // Whether the latest read or listing of `relative` had to open it: the first one, or one
    // after its path came to name another file.
    bool openedAnew(std::string_view relative) const;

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
        bool used = false;
        bool openedAnew = false;
        std::string contents;
        std::vector<std::string> names;

        void close();
    };

    Entry& entry(std::string_view relative);
    // Makes sure `e` holds the file that `path` names now; false when nothing can be opened.
    bool hold(Entry& e, const std::string& path, bool asFolder);
    bool readInto(Entry& e, std::size_t limit);
    bool listInto(Entry& e);

    SystemRoot m_root;
    std::map<std::string, Entry, std::less<>> m_entries;
};
