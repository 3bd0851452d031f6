// A small program that ends as Morrowdial does, through TerminationSignals, without a display:
// the tests of the quit and of what a program starts run it.
//
//   quit_probe [--leak] [--slow-quit MS] [--lock ARCHIVE] [--open-files NEEDED] [--detach MS PROGRAM [ARGUMENT...]]
//              [--hold FILE] [--slow-start MS]
//
// --open-files raises the limit on open files as far as NEEDED, as the main program's start does;
// --leak loses a block of memory; --slow-quit makes the quit (aboutToQuit) take MS milliseconds; --lock takes the lock of the screen-time archive ARCHIVE, as
// the monitor does; --detach starts PROGRAM detached and watched for MS milliseconds; --hold
// creates FILE once the event loop runs and then holds the main thread for good, as a call that
// never returns would; --slow-start keeps the main thread at work for MS milliseconds before the
// event loop runs, as a start on a loaded machine does. It says "starting" (before that work),
// "ready", "settled 1" or "settled 0" (the watch's verdict) and "quitting" (aboutToQuit) on
// standard output as they happen.
#include "Platform/DetachedProcess.h"
#include "Platform/TerminationSignals.h"
#include "ScreenTimeMonitor/ArchiveFile.h"

#include "ProgramStart.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace {

void say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// On a thread that ends, so that no stack or register left anywhere still points at the block.
void loseABlock()
{
    std::thread([] {
        auto* volatile block = new char[4096];
        block[0] = 1;
    }).join();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TerminationSignals::install();

    QStringList arguments = QCoreApplication::arguments().mid(1);
    std::unique_ptr<ArchiveFile> archive;
    QString held;
    std::chrono::milliseconds slowQuit{0};
    std::chrono::milliseconds slowStart{0};
    while (!arguments.isEmpty()) {
        const QString option = arguments.takeFirst();
        if (option == QLatin1String("--hold") && !arguments.isEmpty()) {
            held = arguments.takeFirst();
        } else if (option == QLatin1String("--slow-start") && !arguments.isEmpty()) {
            slowStart = std::chrono::milliseconds(arguments.takeFirst().toInt());
        } else if (option == QLatin1String("--slow-quit") && !arguments.isEmpty()) {
            slowQuit = std::chrono::milliseconds(arguments.takeFirst().toInt());
        } else if (option == QLatin1String("--open-files") && !arguments.isEmpty()) {
            if (!ProgramStart::raiseOpenFileLimit("quit_probe", rlim_t(arguments.takeFirst().toULongLong())))
                return 2;
        } else if (option == QLatin1String("--leak")) {
            loseABlock();
        } else if (option == QLatin1String("--lock") && !arguments.isEmpty()) {
            archive = std::make_unique<ArchiveFile>(arguments.takeFirst());
            if (!archive->takeLock()) {
                say("lock refused");
                return 2;
            }
        } else if (option == QLatin1String("--detach") && arguments.size() >= 2) {
            const std::chrono::milliseconds watch(arguments.takeFirst().toInt());
            const QString program = arguments.takeFirst();
            const bool started = startDetachedWatched(program, std::exchange(arguments, {}), watch,
                                                      [](bool ranWell) { say(ranWell ? "settled 1" : "settled 0"); });
            if (!started) {
                say("not started");
                return 2;
            }
        } else {
            std::fprintf(stderr, "quit_probe: unknown or incomplete option %s\n", qPrintable(option));
            return 2;
        }
    }

    QObject::connect(&app, &QCoreApplication::aboutToQuit, [slowQuit] {
        say("quitting");
        std::this_thread::sleep_for(slowQuit);
    });
    QTimer::singleShot(0, &app, [held] {
        say("ready");
        if (held.isEmpty())
            return;
        const int fd = ::open(QFile::encodeName(held).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
        for (;;)
            ::pause();
    });
    say("starting");
    std::this_thread::sleep_for(slowStart);
    return app.exec();
}
