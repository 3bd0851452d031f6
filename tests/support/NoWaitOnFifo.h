#pragma once

// Code handed a FIFO where a file belongs must return without waiting for a writer. A plain call
// would hang the test for good when it does wait, so the body runs on a thread of its own; when it
// has not returned in time, a writer opens and closes each FIFO, which lets a reader blocked in
// open() or read() go on, and the check fails instead of hanging.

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

inline bool returnsWithoutAWriter(const std::function<void()>& body, const QStringList& fifos,
                                  std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread worker([body, done] {
        body();
        done->store(true);
    });
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done->load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const bool returnedInTime = done->load();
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
// thread of its own releases the FIFOs once the limit has passed.
inline bool returnsHereWithoutAWriter(const std::function<void()>& body, const QStringList& fifos,
                                      std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    std::atomic<bool> done(false);
    std::atomic<bool> late(false);
    std::thread releaser([&] {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (done.load())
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
