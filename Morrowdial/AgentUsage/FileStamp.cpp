#include "AgentUsage/FileStamp.h"

#include <QFile>

#include <atomic>
#include <ctime>

namespace {

std::atomic<std::int64_t> g_timeStep{0};

std::int64_t nanoseconds(const struct timespec& time)
{
    const std::int64_t exact = std::int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
    const std::int64_t step = g_timeStep.load(std::memory_order_relaxed);
    if (step <= 0)
        return exact;
    const std::int64_t remainder = exact % step;
    return exact - (remainder < 0 ? remainder + step : remainder);
}

} // namespace

FileStamp FileStamp::of(const struct stat& info)
{
    return FileStamp{std::uint64_t(info.st_dev), std::uint64_t(info.st_ino), std::int64_t(info.st_size),
                     nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
}

std::optional<FileStamp> FileStamp::at(const QString& path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return of(info);
}

std::int64_t FileStamp::clockNanoseconds()
{
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void FileStamp::roundTimesTo(std::int64_t nanoseconds)
{
    g_timeStep.store(nanoseconds, std::memory_order_relaxed);
}
