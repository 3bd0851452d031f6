#pragma once

#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The root under which the samplers find /proc and /sys. "/" on a running machine; tests point
// it at a fixture tree made at run time.
class SystemRoot {
public:
    explicit SystemRoot(std::string root = "/");
    explicit SystemRoot(const char* root) : SystemRoot(std::string(root)) {}
    explicit SystemRoot(const QString& root) : SystemRoot(root.toStdString()) {}

    // The absolute path of `relative` ("proc/stat" or "/proc/stat") under the root; the empty
    // text names the root itself.
    std::string path(std::string_view relative) const;

    // The contents of a file, at most `limit` bytes; nothing when it cannot be opened or read
    // (sysfs attributes fail with EIO or ENODATA when the hardware does not answer).
    std::optional<std::string> read(std::string_view relative, std::size_t limit = 256 * 1024) const;

    // The entry names of a folder, sorted, without "." and ".."; empty when it cannot be listed.
    std::vector<std::string> list(std::string_view relative) const;

    // The same root, whose files a sampler keeps open and reads again without looking their
    // paths up anew, as it does with those of sysfs and procfs: a fixture tree then shows what a
    // kernel tree does when a device is renamed or replaced.
    SystemRoot heldLikeKernelFiles() const;
    bool holdsLikeKernelFiles() const { return m_heldLikeKernelFiles; }

private:
    std::string m_root; // without a trailing separator; empty for "/"
    bool m_heldLikeKernelFiles = false;
};
