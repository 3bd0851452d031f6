#include "QuitOnTerminate.h"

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

namespace widget {

namespace {

int g_signalPipe[2] = {-1, -1};
sem_t g_wake;
std::atomic<bool> g_signalled{false};
static_assert(std::atomic<bool>::is_always_lock_free);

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
    timespec deadline {};
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += 2;
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
    static constexpr char line[] = "morrowdial-widgets: still running 2 s after the signal to end; ending it now.\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line, sizeof line - 1);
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

    if (const QByteArray held = qgetenv("MORROWDIAL_TEST_HOLD_MAIN_THREAD"); !held.isEmpty()) {
        QTimer::singleShot(0, owner, [held] {
            const int fd = ::open(held.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (fd >= 0)
                ::close(fd);
            for (;;)
                ::pause();
        });
    }
}

} // namespace widget
