#include "AgentUsage/DirectoryWalker.h"

#include "Platform/DescriptorShortage.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Deeper trees are not agent logs; the bound keeps descriptors and the stack in check.
constexpr int maximumDepth = 64;

struct Entry {
    std::string name;
    unsigned char type;
};

struct Walk {
    DirectoryWalker::Options options;
    const std::function<bool(std::string_view)>& wants;
    const std::function<void(const WalkedFile&)>& found;

    void folder(int fd, const std::string& path, int depth)
    {
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return;
        }
        std::vector<Entry> entries;
        while (const dirent* item = ::readdir(dir)) {
            const char* name = item->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            if (options.skipHidden && name[0] == '.')
                continue;
            entries.push_back({name, item->d_type});
        }
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });

        const int dirFd = ::dirfd(dir);
        for (const Entry& entry : entries) {
            unsigned char type = entry.type;
            struct stat info {};
            bool statted = false;
            if (type == DT_UNKNOWN) {
                if (::fstatat(dirFd, entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                statted = true;
                type = S_ISREG(info.st_mode) ? DT_REG : S_ISDIR(info.st_mode) ? DT_DIR : DT_LNK;
            }
            const std::string child = path + '/' + entry.name;
            if (type == DT_DIR) {
                if (!options.recursive || depth >= maximumDepth)
                    continue;
                // O_NOFOLLOW: a folder swapped for a link after the listing is not entered.
                const int childFd = ::openat(dirFd, entry.name.c_str(),
                                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (childFd >= 0)
                    folder(childFd, child, depth + 1);
                else
                    DescriptorShortage::note(errno);
            } else if (type == DT_REG) {
                if (!wants(entry.name))
                    continue;
                if (!statted && (::fstatat(dirFd, entry.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0
                                 || !S_ISREG(info.st_mode)))
                    continue;
                found(WalkedFile{child,
                                 std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
                                 std::int64_t(info.st_size), std::uint64_t(info.st_dev),
                                 std::uint64_t(info.st_ino),
                                 std::int64_t(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec});
            }
        }
        ::closedir(dir);
    }
};

} // namespace

bool DirectoryWalker::walk(const QString& root, Options options, const std::function<bool(std::string_view)>& wants,
                           const std::function<void(const WalkedFile&)>& found)
{
    std::string path = QFile::encodeName(root).toStdString();
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    // The root is the user's chosen folder: a link there is followed, links below it are not.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        DescriptorShortage::note(errno);
        return false;
    }
    Walk{options, wants, found}.folder(fd, path == "/" ? std::string() : path, 0);
    return true;
}
