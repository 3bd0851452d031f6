#include "Platform/TerminationSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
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

namespace TerminationSignals {

namespace {

int g_quitSocket[2] = {-1, -1};
sem_t g_wake;
// Read and written from the handler: it must not take a lock.
std::atomic<int> g_firstSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);
// Set on the main thread once the start is over (its event loop has run) and once the quit is under
// way (aboutToQuit), read by the watchdog.
std::atomic<bool> g_started{false};
std::atomic<bool> g_quitting{false};

void sleepUntil(const timespec& deadline)
{
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

timespec monotonicAfter(std::chrono::nanoseconds delay)
{
    timespec at {};
    ::clock_gettime(CLOCK_MONOTONIC, &at);
    at.tv_sec += time_t(delay.count() / 1'000'000'000);
    at.tv_nsec += long(delay.count() % 1'000'000'000);
    if (at.tv_nsec >= 1'000'000'000) {
        at.tv_sec += 1;
        at.tv_nsec -= 1'000'000'000;
    }
    return at;
}

void onSignal(int signal)
{
    const int savedErrno = errno;
    int none = 0;
    if (g_firstSignal.compare_exchange_strong(none, signal))
        ::sem_post(&g_wake);
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_quitSocket[1], &byte, 1);
    errno = savedErrno;
}

void* watch(void*)
{
    while (::sem_wait(&g_wake) != 0) {
        if (errno != EINTR)
            return nullptr;
    }
    sleepUntil(monotonicAfter(watchdogDelay));
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Ending as it should, only slowly: a start still at work, whose event loop takes the signal
    // as soon as it runs, then the quit's steps and the leak check at exit(), get room.
    if (!g_started.load())
        sleepUntil(monotonicAfter(std::chrono::minutes(1)));
    if (g_quitting.load())
        sleepUntil(monotonicAfter(std::chrono::minutes(1)));
#endif
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, watchdogLine, sizeof watchdogLine - 1);
    endWithoutDestructors(128 + g_firstSignal.load());
}

bool startWatchdog()
{
    pthread_t thread {};
    if (::sem_init(&g_wake, 0, 0) != 0 || ::pthread_create(&thread, nullptr, watch, nullptr) != 0)
        return false;
    ::pthread_detach(thread);
    return true;
}

#if defined(MORROWDIAL_TEST_HOOKS)
void holdMainThreadWhenAsked(QCoreApplication* app)
{
    const QByteArray held = qgetenv("MORROWDIAL_TEST_HOLD_MAIN_THREAD");
    if (held.isEmpty())
        return;
    QTimer::singleShot(0, app, [held] {
        const int fd = ::open(held.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
        for (;;)
            ::pause();
    });
}
#endif

} // namespace

void install()
{
    static bool tried = false;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || tried)
        return;
    tried = true;
    if (!startWatchdog() || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_quitSocket) != 0)
        return;
    ::fcntl(g_quitSocket[1], F_SETFL, O_NONBLOCK);
    auto* notifier = new QSocketNotifier(g_quitSocket[0], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [] {
        char buffer[16];
        [[maybe_unused]] const ssize_t n = ::read(g_quitSocket[0], buffer, sizeof buffer);
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
    QObject::connect(app, &QCoreApplication::aboutToQuit, [] { g_quitting.store(true); });
    // Before the test hook's hold below: a main thread held once its loop runs has started.
    QTimer::singleShot(0, app, [] { g_started.store(true); });

#if defined(MORROWDIAL_TEST_HOOKS)
    holdMainThreadWhenAsked(app);
#endif
}

void endWithoutDestructors(int status)
{
#if defined(__SANITIZE_ADDRESS__)
    // The check that exit() would have run; it ends the process itself when it finds a leak.
    __lsan_do_leak_check();
#endif
    ::_exit(status);
}

} // namespace TerminationSignals
