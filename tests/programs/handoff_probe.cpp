// Hands work from threads of its own to the main thread's event loop through queueOnThread, as the
// project's worker threads do, so that the tests can see what ThreadSanitizer makes of it
// (tests/Platform/ThreadHandOff_test.cpp). A race it finds ends the program with the sanitizer's
// report (halt_on_error); otherwise it ends with status 0.
//
//   handoff_probe ordered     a thread writes a value and hands over work that reads it
//   handoff_probe dropped     the same work, let go of unrun: its receiver is deleted first
//   handoff_probe unrelated   thread A writes a value and hands over work; thread B, while that
//                             work runs, hands over work of its own and then reads the value:
//                             nothing orders A's write before B's read, which is a race
#include "Platform/ThreadHandOff.h"

#include <QCoreApplication>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <thread>
#include <vector>

namespace {

// Written by one thread, read by another; plain memory, so only a happens-before lets it pass.
// Alone in its memory: the sanitizer remembers a few accesses per eight bytes, and accesses to
// whatever lay beside it could push the write out of its memory before the read came.
struct alignas(64) Shared {
    int value = 0;
};
Shared shared;
int& sharedValue = shared.value;

// Polled without ordering anything (relaxed), so that waiting on it hides no race.
alignas(64) std::atomic<bool> firstRan{false};
std::atomic<bool> queued{false};
std::atomic<bool> secondRead{false};

void waitFor(const std::atomic<bool>& flag)
{
    while (!flag.load(std::memory_order_relaxed))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

int ordered(QCoreApplication& app, QObject& receiver)
{
    std::thread sender([&receiver, &app] {
        sharedValue = 41;
        // Captured by value: the work's own storage is made on this thread and read on the other.
        std::vector<int> payload(64, 1);
        queueOnThread(&receiver, [payload = std::move(payload), &app] {
            sharedValue += std::accumulate(payload.begin(), payload.end(), 0) > 0 ? 1 : 0;
            app.quit();
        });
    });
    const int status = app.exec();
    sender.join();
    return sharedValue == 42 ? status : 1;
}

int dropped(QObject* receiver)
{
    std::thread sender([receiver] {
        sharedValue = 7;
        std::vector<int> payload(64, 1);
        queueOnThread(receiver, [payload = std::move(payload)] { sharedValue = int(payload.size()); });
        queued.store(true, std::memory_order_relaxed);
    });
    waitFor(queued);
    // The posted work goes with its receiver, unrun, on this thread.
    delete receiver;
    sender.join();
    return sharedValue == 7 ? 0 : 1;
}

int unrelated(QCoreApplication& app, QObject& receiver)
{
    std::thread a([&receiver] {
        sharedValue = 1;
        queueOnThread(&receiver, [] {
            firstRan.store(true, std::memory_order_relaxed);
            // The receiver takes up B's work only once B has read. Were B's queueing still under way
            // when the receiver had run that work, B would let go of it, and the receiver's taking up
            // A's work would then be ordered before B's read, as Qt's own reference count orders it.
            waitFor(secondRead);
        });
    });
    std::thread b([&receiver, &app] {
        waitFor(firstRan);
        queueOnThread(&receiver, [&app] { app.quit(); });
        std::printf("read %d\n", sharedValue);
        secondRead.store(true, std::memory_order_relaxed);
    });
    const int status = app.exec();
    a.join();
    b.join();
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const char* scenario = argc > 1 ? argv[1] : "";
    // Whatever goes wrong, the probe ends.
    QTimer::singleShot(std::chrono::seconds(30), &app, [] { std::_Exit(3); });
    if (std::strcmp(scenario, "ordered") == 0) {
        QObject receiver;
        return ordered(app, receiver);
    }
    if (std::strcmp(scenario, "dropped") == 0)
        return dropped(new QObject);
    if (std::strcmp(scenario, "unrelated") == 0) {
        QObject receiver;
        return unrelated(app, receiver);
    }
    std::fprintf(stderr, "usage: handoff_probe ordered|dropped|unrelated\n");
    return 2;
}
