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
#define MORROWDIAL_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define MORROWDIAL_LEAK_CHECK 1
#endif
#endif
#if defined(MORROWDIAL_LEAK_CHECK)
#include <sanitizer/lsan_interface.h>
#endif

namespace TerminationSignals {

namespace {

int g_quitSocket[2] = {-1, -1};
sem_t g_wake;
// Read and written from the handler: it must not take a lock.
std::atomic<int> g_firstSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<bool> g_mainReturned{false};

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
#if defined(MORROWDIAL_LEAK_CHECK)
    // Ending as it should: the leak check at the end of exit() gets its room.
    if (g_mainReturned.load())
        sleepUntil(monotonicAfter(std::chrono::seconds(30)));
#endif
    static constexpr char line[] = "Morrowdial: still running 1.5 s after the signal to end; ending it now.\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line, sizeof line - 1);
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

#if defined(MORROWDIAL_TEST_HOOKS)
    holdMainThreadWhenAsked(app);
#endif
}

void mainReturning()
{
    g_mainReturned.store(true);
}

void endWithoutDestructors(int status)
{
#if defined(MORROWDIAL_LEAK_CHECK)
    // The check that exit() would have run; it ends the process itself when it finds a leak.
    __lsan_do_leak_check();
#endif
    ::_exit(status);
}

} // namespace TerminationSignals
