#pragma once

// Code handed a FIFO where a file belongs must return without waiting for a writer. A plain call
// would hang the test for good when it does wait, so the body runs on a thread of its own. The
// wait itself is seen: a thread of this process blocked opening a FIFO that has no writer (the
// kernel's wait_for_partner, read from /proc/self/task/*/wchan) fails the check at once, however
// fast or slow the machine. The limit only ends a body that never returns (and stands in where
// the kernel does not tell). Either way a writer then opens and closes each FIFO, which lets a
// reader blocked in open() or read() go on, and the check fails instead of hanging.

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <thread>
#include <unistd.h>

// Opens and closes each FIFO for writing, which lets a reader blocked on it go on.
inline void releaseFifos(const QStringList& fifos)
{
    for (const QString& fifo : fifos) {
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
    }
}

// Whether a thread of this process is blocked opening a FIFO that has no writer.
inline bool aThreadWaitsForAFifoWriter()
{
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& task : tasks) {
        QFile wchan(QStringLiteral("/proc/self/task/") + task + QStringLiteral("/wchan"));
        if (wchan.open(QIODevice::ReadOnly) && wchan.readAll().trimmed() == "wait_for_partner")
            return true;
    }
    return false;
}

// A generous limit: it ends only a body that never returns.
inline constexpr std::chrono::milliseconds kFifoCheckLimit = std::chrono::minutes(2);

inline bool returnsWithoutAWriter(const std::function<void()>& body, const QStringList& fifos,
                                  std::chrono::milliseconds limit = kFifoCheckLimit)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread worker([body, done] {
        body();
        done->store(true);
    });
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool waited = false;
    while (!done->load() && !waited && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        waited = aThreadWaitsForAFifoWriter();
    }
    const bool returnedInTime = done->load() && !waited;
    // Release a waiting reader as often as it takes (it may open the FIFO again).
    for (int round = 0; !done->load() && round < 400; ++round) {
        releaseFifos(fifos);
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (done->load())
        worker.join();
    else
        worker.detach();
    return returnedInTime;
}

// The same for a body that must run on this thread (it makes widgets, timers or watchers): a
// thread of its own watches, and releases the FIFOs once the body is seen waiting or the limit
// has passed.
inline bool returnsHereWithoutAWriter(const std::function<void()>& body, const QStringList& fifos,
                                      std::chrono::milliseconds limit = kFifoCheckLimit)
{
    std::atomic<bool> done(false);
    std::atomic<bool> late(false);
    std::thread releaser([&] {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        bool waited = false;
        while (!done.load() && !waited && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            waited = aThreadWaitsForAFifoWriter();
        }
        if (done.load() && !waited)
            return;
        late.store(true);
        while (!done.load()) {
            releaseFifos(fifos);
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    });
    body();
    done.store(true);
    releaser.join();
    return !late.load();
}
