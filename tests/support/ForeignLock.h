#pragma once

// Another program holding an exclusive flock() on a file, as a backup tool, an editor or a
// stopped copy of Morrowdial may. Code that waits for such a lock would hang the test for good, so
// `returnsUnderLock` runs the body on a thread of its own and lets the lock go when the body has
// not returned in time: the check then fails instead of hanging.

#include <QFile>
#include <QString>

#include <chrono>
#include <functional>
#include <future>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

class ForeignLock {
public:
    explicit ForeignLock(const QString& path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))
    {
        m_held = m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
    }
    ~ForeignLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ForeignLock(const ForeignLock&) = delete;
    ForeignLock& operator=(const ForeignLock&) = delete;

    bool isHeld() const { return m_held; }
    void release()
    {
        if (m_held)
            ::flock(m_fd, LOCK_UN);
        m_held = false;
    }

private:
    int m_fd;
    bool m_held = false;
};

inline bool returnsUnderLock(const std::function<void()>& body, ForeignLock& lock,
                             std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    std::future<void> finished = std::async(std::launch::async, body);
    const bool inTime = finished.wait_for(limit) == std::future_status::ready;
    if (!inTime)
        lock.release();
    finished.wait();
    return inTime;
}
