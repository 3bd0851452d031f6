#include "Platform/DetachedProcess.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr char kRanWell = '1';
constexpr char kFailed = '0';

std::int64_t monotonicMilliseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// Runs in the watcher, a child forked from a process with threads: only calls that are safe
// after fork() until it ends (fork, setsid, execv, waitpid, nanosleep, clock_gettime, write,
// _exit).
[[noreturn]] void watch(const char* path, char* const* argv, int report, std::int64_t watchMs)
{
    ::setsid();
    const pid_t program = ::fork();
    if (program == 0) {
        ::signal(SIGPIPE, SIG_DFL);
        ::execv(path, argv);
        ::_exit(127);
    }
    char verdict = kRanWell;
    if (program < 0) {
        verdict = kFailed;
    } else {
        const std::int64_t deadline = monotonicMilliseconds() + watchMs;
        while (monotonicMilliseconds() < deadline) {
            int status = 0;
            const pid_t ended = ::waitpid(program, &status, WNOHANG);
            if (ended == program) {
                verdict = WIFEXITED(status) && WEXITSTATUS(status) == 0 ? kRanWell : kFailed;
                break;
            }
            if (ended < 0 && errno != EINTR)
                break;
            const timespec step{0, 20'000'000};
            ::nanosleep(&step, nullptr);
        }
    }
    while (::write(report, &verdict, 1) < 0 && errno == EINTR) {
    }
    // A program still running is left to the init process (or the session's reaper).
    ::_exit(0);
}

void reap(pid_t watcher)
{
    // The watcher ends right after it reports.
    while (::waitpid(watcher, nullptr, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

bool startDetachedWatched(const QString& program, const QStringList& arguments, std::chrono::milliseconds watchFor,
                          std::function<void(bool ranWell)> settled)
{
    // Everything the children need is made before the fork.
    const QByteArray path = QFile::encodeName(program);
    std::vector<QByteArray> strings{path};
    for (const QString& argument : arguments)
        strings.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& string : strings)
        argv.push_back(string.data());
    argv.push_back(nullptr);

    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return false;
    const pid_t watcher = ::fork();
    if (watcher == 0) {
        ::close(pipeEnds[0]);
        watch(path.constData(), argv.data(), pipeEnds[1], watchFor.count());
    }
    ::close(pipeEnds[1]);
    if (watcher < 0) {
        ::close(pipeEnds[0]);
        return false;
    }

    // Owned by the application until the watcher reports: a watch still running when the program
    // ends goes with it.
    auto* notifier = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [notifier, watcher, settled = std::move(settled)] {
                         char verdict = kRanWell;
                         ssize_t got = 0;
                         do {
                             got = ::read(int(notifier->socket()), &verdict, 1);
                         } while (got < 0 && errno == EINTR);
                         notifier->setEnabled(false);
                         ::close(int(notifier->socket()));
                         notifier->deleteLater();
                         reap(watcher);
                         // A watcher that ended without a word knows nothing against the program.
                         if (settled)
                             settled(got != 1 || verdict == kRanWell);
                     });
    return true;
}
