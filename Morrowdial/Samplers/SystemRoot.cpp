#include "Samplers/SystemRoot.h"

#include <algorithm>
#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

SystemRoot::SystemRoot(std::string root)
    : m_root(std::move(root))
{
    while (!m_root.empty() && m_root.back() == '/')
        m_root.pop_back();
}

std::string SystemRoot::path(std::string_view relative) const
{
    while (!relative.empty() && relative.front() == '/')
        relative.remove_prefix(1);
    std::string result;
    result.reserve(m_root.size() + 1 + relative.size());
    result += m_root;
    result += '/';
    result += relative;
    return result;
}

SystemRoot SystemRoot::heldLikeKernelFiles() const
{
    SystemRoot root = *this;
    root.m_heldLikeKernelFiles = true;
    return root;
}

std::optional<std::string> SystemRoot::read(std::string_view relative, std::size_t limit) const
{
    const std::string full = path(relative);
    const int fd = ::open(full.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string contents;
    // Files under /proc and /sys report a size of 0 or 4096 whatever they hold: read until the end.
    std::size_t chunk = std::min<std::size_t>(limit, 4096);
    while (contents.size() < limit) {
        const std::size_t offset = contents.size();
        const std::size_t want = std::min(chunk, limit - offset);
        contents.resize(offset + want);
        const ssize_t got = ::read(fd, contents.data() + offset, want);
        if (got < 0) {
            if (errno == EINTR) {
                contents.resize(offset);
                continue;
            }
            ::close(fd);
            return std::nullopt;
        }
        contents.resize(offset + std::size_t(got));
        if (got == 0)
            break;
        chunk = std::min<std::size_t>(chunk * 2, 64 * 1024);
    }
    ::close(fd);
    return contents;
}

std::vector<std::string> SystemRoot::list(std::string_view relative) const
{
    std::vector<std::string> names;
    const std::string full = path(relative);
    DIR* dir = ::opendir(full.c_str());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        names.emplace_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}
