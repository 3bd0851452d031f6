#include "Platform/MemoryRelief.h"

#include <charconv>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

namespace MemoryRelief {

std::optional<std::uint64_t> parseResidentPages(std::string_view statm)
{
    // "size resident shared text lib data dt", all in pages.
    std::size_t pos = statm.find_first_not_of(' ');
    pos = statm.find(' ', pos);
    if (pos == std::string_view::npos)
        return std::nullopt;
    pos = statm.find_first_not_of(' ', pos);
    if (pos == std::string_view::npos)
        return std::nullopt;
    std::uint64_t pages = 0;
    const char* begin = statm.data() + pos;
    const char* end = statm.data() + statm.size();
    const auto [ptr, error] = std::from_chars(begin, end, pages);
    if (error != std::errc() || ptr == begin || (ptr != end && *ptr != ' ' && *ptr != '\n'))
        return std::nullopt;
    return pages;
}

std::optional<std::uint64_t> residentBytes()
{
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (n <= 0)
        return std::nullopt;
    const auto pages = parseResidentPages(std::string_view(buffer, std::size_t(n)));
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (!pages || pageSize <= 0)
        return std::nullopt;
    return *pages * std::uint64_t(pageSize);
}

std::uint64_t releaseUnusedMemory()
{
    return residentDropAcross([] { ::malloc_trim(0); });
}

std::uint64_t residentDropAcross(const std::function<void()>& trim)
{
    const auto before = residentBytes();
    trim();
    const auto after = residentBytes();
    if (!before || !after || *after >= *before)
        return 0;
    return *before - *after;
}

} // namespace MemoryRelief
