#include "QuitOnTerminate.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <ctime>

#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/socket.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace widget {

namespace {

int g_signalPipe[2] = {-1, -1};
sem_t g_wake;
std::atomic<bool> g_signalled{false};
static_assert(std::atomic<bool>::is_always_lock_free);
// Set on the main thread once the start is over (its event loop has run) and once the quit is under
// way (aboutToQuit), read by the watchdog.
std::atomic<bool> g_started{false};
std::atomic<bool> g_quitting{false};

void sleepFor(std::chrono::nanoseconds delay)
{
    timespec deadline {};
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += time_t(delay.count() / 1'000'000'000);
    deadline.tv_nsec += long(delay.count() % 1'000'000'000);
    if (deadline.tv_nsec >= 1'000'000'000) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1'000'000'000;
    }
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

// Only a write to a socket and sem_post are safe in a signal handler.
void onTerminate(int)
{
    const int savedErrno = errno;
    if (!g_signalled.exchange(true))
        ::sem_post(&g_wake);
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
    errno = savedErrno;
}

void* watch(void*)
{
    while (::sem_wait(&g_wake) != 0) {
        if (errno != EINTR)
            return nullptr;
    }
    sleepFor(terminateWatchdogDelay);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Ending as it should, only slowly: a start still at work, whose event loop takes the signal
    // as soon as it runs, then the quit's steps and the leak check at exit(), get room.
    if (!g_started.load())
        sleepFor(std::chrono::minutes(1));
    if (g_quitting.load())
        sleepFor(std::chrono::minutes(1));
#endif
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, terminateWatchdogLine, sizeof terminateWatchdogLine - 1);
#if defined(__SANITIZE_ADDRESS__)
    // The check that exit() would have run; it ends the process itself when it finds a leak.
    __lsan_do_leak_check();
#endif
    ::_exit(128 + SIGTERM);
}

bool startWatchdog()
{
    pthread_t thread {};
    if (::sem_init(&g_wake, 0, 0) != 0 || ::pthread_create(&thread, nullptr, watch, nullptr) != 0)
        return false;
    ::pthread_detach(thread);
    return true;
}

} // namespace

void quitOnTerminate(QObject* owner)
{
    static bool tried = false;
    if (tried)
        return;
    tried = true;
    if (!startWatchdog() || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    ::fcntl(g_signalPipe[1], F_SETFL, O_NONBLOCK);
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [] {
        char buffer[16];
        [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[0], buffer, sizeof buffer);
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { g_quitting.store(true); });
    // Before the test hook's hold below: a main thread held once its loop runs has started.
    QTimer::singleShot(0, owner, [] { g_started.store(true); });

#if defined(MORROWDIAL_TEST_HOOKS)
    if (const QByteArray slow = qgetenv("MORROWDIAL_TEST_SLOW_START"); !slow.isEmpty()) {
        const int fd = ::open(slow.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
        sleepFor(terminateWatchdogDelay + std::chrono::seconds(3));
    }
    if (const QByteArray held = qgetenv("MORROWDIAL_TEST_HOLD_MAIN_THREAD"); !held.isEmpty()) {
        QTimer::singleShot(0, owner, [held] {
            const int fd = ::open(held.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (fd >= 0)
                ::close(fd);
            for (;;)
                ::pause();
        });
    }
#endif
}

} // namespace widget
