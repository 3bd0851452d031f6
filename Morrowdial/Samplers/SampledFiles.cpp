#include "Samplers/SampledFiles.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

void SampledFiles::Entry::close()
{
    if (folder)
        ::closedir(folder); // closes fd too
    else if (fd >= 0)
        ::close(fd);
    folder = nullptr;
    fd = -1;
}

SampledFiles::SampledFiles(SystemRoot root)
    : m_root(std::move(root))
{
}

SampledFiles::~SampledFiles()
{
    for (auto& [path, e] : m_entries)
        e.close();
}

SampledFiles::SampledFiles(SampledFiles&& other) noexcept
    : m_root(std::move(other.m_root))
    , m_entries(std::move(other.m_entries))
{
    other.m_entries.clear();
}

SampledFiles::Entry& SampledFiles::entry(std::string_view relative)
{
    auto it = m_entries.find(relative);
    if (it == m_entries.end())
        it = m_entries.emplace(std::string(relative), Entry{}).first;
    it->second.used = true;
    it->second.openedAnew = false;
    return it->second;
}

bool SampledFiles::hold(Entry& e, std::string_view relative, bool asFolder)
{
    if (e.fd >= 0 && e.onKernelFileSystem)
        return true;
    const std::string path = m_root.path(relative);
    struct stat now {};
    if (::stat(path.c_str(), &now) != 0) {
        e.close();
        return false;
    }
    if (e.fd >= 0 && e.identity == Identity{now.st_dev, now.st_ino})
        return true;
    e.close();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (asFolder ? O_DIRECTORY : 0));
    if (fd < 0)
        return false;
    // The identity of what was opened, which may differ from what the lookup above saw.
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        ::close(fd);
        return false;
    }
    if (asFolder) {
        e.folder = ::fdopendir(fd);
        if (!e.folder) {
            ::close(fd);
            return false;
        }
    }
    struct statfs fileSystem {};
    e.onKernelFileSystem = m_root.holdsLikeKernelFiles()
        || (::fstatfs(fd, &fileSystem) == 0
            && (fileSystem.f_type == SYSFS_MAGIC || fileSystem.f_type == PROC_SUPER_MAGIC));
    e.fd = fd;
    e.identity = Identity{opened.st_dev, opened.st_ino};
    e.openedAnew = true;
    return true;
}

bool SampledFiles::readInto(Entry& e, std::size_t limit, Text kind)
{
    std::string& text = e.contents;
    // Files under /proc and /sys report a size of 0 or 4096 whatever they hold: read until the
    // end, or until the limit.
    std::size_t size = 0;
    text.resize(std::min<std::size_t>(std::max(text.capacity(), std::size_t(4096)), limit));
    while (size < limit) {
        if (size == text.size())
            text.resize(std::min(text.size() * 2, limit));
        const std::size_t asked = text.size() - size;
        const ssize_t got = ::pread(e.fd, text.data() + size, asked, off_t(size));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            text.clear();
            return false;
        }
        size += std::size_t(got);
        if (got == 0 || (kind == Text::whole && std::size_t(got) < asked))
            break;
    }
    text.resize(size);
    return true;
}

std::optional<std::string_view> SampledFiles::read(std::string_view relative, std::size_t limit, Text text)
{
    Entry& e = entry(relative);
    if (!hold(e, relative, false))
        return std::nullopt;
    if (readInto(e, limit, text))
        return std::string_view(e.contents);
    // A descriptor from an earlier tick may have gone stale under the same identity (sysfs
    // answers ENODEV once its device is gone): one more try on a fresh one.
    const bool fresh = e.openedAnew;
    e.close();
    if (fresh || !hold(e, relative, false) || !readInto(e, limit, text)) {
        e.close();
        return std::nullopt;
    }
    return std::string_view(e.contents);
}

bool SampledFiles::listInto(Entry& e)
{
    e.names.clear();
    ::rewinddir(e.folder);
    for (;;) {
        errno = 0;
        const dirent* item = ::readdir(e.folder);
        if (!item)
            break;
        const std::string_view name(item->d_name);
        if (name != "." && name != "..")
            e.names.emplace_back(name);
    }
    if (errno != 0) {
        e.names.clear();
        return false;
    }
    std::sort(e.names.begin(), e.names.end());
    return true;
}

const std::vector<std::string>& SampledFiles::list(std::string_view relative)
{
    Entry& e = entry(relative);
    if (!hold(e, relative, true)) {
        e.names.clear();
        return e.names;
    }
    if (listInto(e))
        return e.names;
    const bool fresh = e.openedAnew;
    e.close();
    if (fresh || !hold(e, relative, true) || !listInto(e))
        e.close();
    return e.names;
}

bool SampledFiles::openedAnew(std::string_view relative) const
{
    const auto it = m_entries.find(relative);
    return it != m_entries.end() && it->second.openedAnew;
}

void SampledFiles::reopen(std::string_view relative)
{
    for (auto it = m_entries.lower_bound(relative); it != m_entries.end() && it->first.starts_with(relative);) {
        it->second.close();
        it = m_entries.erase(it);
    }
}

void SampledFiles::sweep()
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (!it->second.used) {
            it->second.close();
            it = m_entries.erase(it);
            continue;
        }
        it->second.used = false;
        ++it;
    }
}

std::size_t SampledFiles::openCount() const
{
    return std::size_t(std::count_if(m_entries.begin(), m_entries.end(),
        [](const auto& item) { return item.second.fd >= 0; }));
}
