#pragma once

#include <QMetaObject>
#include <QObject>

#include <mutex>
#include <utility>

// The lock under which work is handed to another thread's event loop (queueOnThread). Recursive:
// a hand-off dropped while it is being queued is let go of under the lock its queueing holds.
std::recursive_mutex& threadHandOffLock();

namespace ThreadHandOff {

// Work on its way to another thread: it runs, and is let go of, only after taking the lock that
// its queueing held.
template <typename Work>
class Queued {
public:
    explicit Queued(Work work) : m_work(std::move(work)) {}
    Queued(Queued&& other) noexcept(noexcept(Work(std::move(other.m_work)))) : m_work(std::move(other.m_work)) {}
    Queued(const Queued&) = delete;
    Queued& operator=(const Queued&) = delete;
    Queued& operator=(Queued&&) = delete;
    // Also when the receiver went before the work ran: Qt then drops it on its own thread.
    ~Queued() { const std::lock_guard letGo(threadHandOffLock()); }

    void operator()()
    {
        { const std::lock_guard starting(threadHandOffLock()); }
        m_work();
    }

private:
    Work m_work;
};

} // namespace ThreadHandOff

// Queues `work` to run on the thread of `context`, as QMetaObject::invokeMethod with
// Qt::QueuedConnection does (never a direct call, whatever the thread).
//
// Qt orders such a hand-off by locks inside its own library, which ThreadSanitizer cannot see in
// a Qt that was not built with it: every call queued to another thread would look unordered to
// it, and a real race in the work would hide among them. So the work is also queued under a lock
// of the project's own, which the work takes first when it runs, and again when it is let go of:
// whatever the sender did before queueing it is then ordered before the work, to the sanitizer
// too. The lock is held while the call is queued and for an instant on the other side, never
// while anything waits.
template <typename Work>
void queueOnThread(QObject* context, Work work)
{
    const std::lock_guard queueing(threadHandOffLock());
    QMetaObject::invokeMethod(context, ThreadHandOff::Queued<Work>(std::move(work)), Qt::QueuedConnection);
}
