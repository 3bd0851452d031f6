#pragma once

#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <utility>

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer's own interface: the accesses of this thread between the two calls are neither
// checked nor remembered.
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
#endif

namespace ThreadHandOff {

// Work on its way to another thread, carrying an ordering of its own: a flag that each thread done
// with the work stores with release and each thread taking it up loads with acquire. Its last move,
// where Qt keeps the work until it runs (still on the sender's thread), stores it: what the sender
// did before handing the work over is ordered before the work. The work stores it again once it
// has run, because Qt may let go of it on the sender's thread afterwards (invokeMethod keeps a
// reference of its own until it returns). Letting go of it, run or not, loads it first. Nothing
// else is ordered by it.
template <typename Work>
class Queued {
public:
    explicit Queued(Work work) : m_work(std::move(work)) { handOver(); }
    Queued(Queued&& other) noexcept(noexcept(Work(std::move(other.m_work)))) : m_work(std::move(other.m_work))
    {
        handOver();
    }
    Queued(const Queued&) = delete;
    Queued& operator=(const Queued&) = delete;
    Queued& operator=(Queued&&) = delete;
    // Where it ran, on the sender's thread after it ran, or unrun when the receiver went first.
    ~Queued() { takeUp(); }

    void operator()()
    {
        takeUp();
        m_work();
        handOver();
    }

private:
    void handOver() { m_handedOver.store(true, std::memory_order_release); }
    void takeUp() const { (void)m_handedOver.load(std::memory_order_acquire); }

    Work m_work;
    std::atomic<bool> m_handedOver{false};
};

// What Qt itself does to queue a call, in the sending thread: its event for the call, the receiving
// thread's list of events and its wake-up. Qt orders all of that by locks inside its own library,
// which ThreadSanitizer cannot see in a Qt that was not built with it; every such access would look
// like a race with the receiving thread, or with any other thread queueing to it. They are Qt's,
// and left out of the sanitizer's view while Qt queues; the work itself is ordered by its flag.
class QtQueueing {
public:
#if defined(__SANITIZE_THREAD__)
    QtQueueing() { __tsan_ignore_thread_begin(); }
    ~QtQueueing() { __tsan_ignore_thread_end(); }
#else
    QtQueueing() = default;
#endif
    QtQueueing(const QtQueueing&) = delete;
    QtQueueing& operator=(const QtQueueing&) = delete;
};

} // namespace ThreadHandOff

// Queues `work` to run on the thread of `context`, as QMetaObject::invokeMethod with
// Qt::QueuedConnection does (never a direct call, whatever the thread).
//
// Qt orders such a hand-off by locks inside its own library, which ThreadSanitizer cannot see in
// a Qt that was not built with it: every call queued to another thread would look unordered to
// it, and a real race in the work would hide among them. So each piece of work carries an ordering
// of its own (ThreadHandOff::Queued): the sender's writes before the hand-off are ordered before
// that work, as Qt orders them, and two threads that merely hand work to the same receiver stay
// unordered to the sanitizer, since Qt promises no order between them, so a race between them is
// still reported. Nothing is locked, and nothing waits.
template <typename Work>
void queueOnThread(QObject* context, Work work)
{
    ThreadHandOff::Queued<Work> queued(std::move(work));
    [[maybe_unused]] const ThreadHandOff::QtQueueing qtQueueing;
    QMetaObject::invokeMethod(context, std::move(queued), Qt::QueuedConnection);
}
