#include "Platform/DetachedProcess.h"

#include "ProgramStart.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/resource.h>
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

// The watcher's descriptor for its report: the first after standard error.
constexpr int kReportFd = 3;

// The watcher starts with every signal blocked (see startDetachedWatched). It is a copy of this
// process, but must be none of it: a signal sent to it must not run this program's handlers
// (SIGTERM's would quit this program through the quit socket), and the descriptors it inherits,
// the quit socket and the screen-time folder's lock among them, must not outlive this program in
// it. So every handler goes back to the default, every descriptor but the standard three and the
// report is closed, and only then are signals let through. The program it starts inherits the
// same clean state.
void becomeNoCopy(int report, int maxFd)
{
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal)
        ::sigaction(signal, &byDefault, nullptr); // SIGKILL, SIGSTOP and the C library's own refuse
    if (report != kReportFd)
        ::dup3(report, kReportFd, O_CLOEXEC);
    if (::close_range(kReportFd + 1, ~0U, 0) != 0) {
        for (int fd = kReportFd + 1; fd < maxFd; ++fd)
            ::close(fd);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Runs in the watcher, a child forked from a process with threads: only calls that are safe
// after fork() until it ends (sigaction, sigprocmask, dup3, close, setrlimit, fork, setsid, execv,
// waitpid, nanosleep, clock_gettime, write, _exit). `files`: the limit on open files the program is
// to start with, none to keep this process's.
[[noreturn]] void watch(const char* path, char* const* argv, int report, int maxFd, const std::optional<rlimit>& files,
                        std::int64_t watchMs)
{
    becomeNoCopy(report, maxFd);
    report = kReportFd;
    if (files)
        ::setrlimit(RLIMIT_NOFILE, &*files);
    ::setsid();
    const pid_t program = ::fork();
    if (program == 0) {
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

    rlimit files {};
    const bool filesKnown = ::getrlimit(RLIMIT_NOFILE, &files) == 0;
    const int maxFd = filesKnown && files.rlim_cur != RLIM_INFINITY ? int(std::min<rlim_t>(files.rlim_cur, 1 << 20))
                                                                    : 1 << 16;
    // The program gets the soft limit this process was given, not the one its start raised to
    // what this process needs; the hard limit stays as it is now.
    std::optional<rlimit> given = ProgramStart::givenOpenFileLimit();
    if (given && filesKnown)
        given->rlim_max = files.rlim_max;
    if (given && given->rlim_cur > given->rlim_max)
        given.reset();

    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return false;
    // No signal may reach the watcher before its handlers are back to the default: this
    // program's would run in it.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    const pid_t watcher = ::fork();
    if (watcher == 0) {
        ::close(pipeEnds[0]);
        watch(path.constData(), argv.data(), pipeEnds[1], maxFd, given, watchFor.count());
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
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
