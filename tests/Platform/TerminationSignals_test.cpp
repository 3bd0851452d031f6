// SIGTERM and SIGHUP as logout, shutdown and `kill` send them, to a small program that installs
// the program's handling (tests/programs/quit_probe). The test command runs these under
// ThreadSanitizer too: the handler, the watchdog thread and the quit socket.
#include "QuitProbe.h"

#include "Platform/TerminationSignals.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

namespace {

const struct {
    const char* name;
    int signal;
} kSignals[] = {{"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};

const QByteArray kWatchdogLine = QByteArray(TerminationSignals::watchdogLine).trimmed();

} // namespace

// With its event loop free, the program quits through its normal quit path: aboutToQuit runs and
// the status is 0.
TEST(TerminationSignals, ASignalQuitsThroughTheEventLoop)
{
    for (const auto& c : kSignals) {
        SCOPED_TRACE(c.name);
        QuitProbe probe({});
        ASSERT_TRUE(probe.says("ready"));
        ASSERT_TRUE(probe.send(c.signal));
        ASSERT_TRUE(probe.ended());
        EXPECT_TRUE(probe.said().contains("quitting"));
        EXPECT_EQ(probe.process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(probe.process().exitCode(), 0);
        EXPECT_FALSE(probe.complained().contains(kWatchdogLine)) << probe.complained().constData();
    }
}

// Whatever holds the main thread, the watchdog ends the program after the signal, says so, and
// gives the signal's status.
TEST(TerminationSignals, TheWatchdogEndsAProgramWhoseMainThreadIsHeld)
{
    for (const auto& c : kSignals) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString held = dir.filePath(QStringLiteral("held"));
        QuitProbe probe({QStringLiteral("--hold"), held});
        ASSERT_TRUE(eventually([&] { return QFileInfo::exists(held); })) << "the main thread is held";
        ASSERT_TRUE(probe.send(c.signal));
        ASSERT_TRUE(probe.ended()) << "still running after the signal";
        EXPECT_TRUE(probe.complained().contains(kWatchdogLine)) << probe.complained().constData();
        EXPECT_FALSE(probe.said().contains("quitting"));
        EXPECT_EQ(probe.process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(probe.process().exitCode(), 128 + c.signal);
    }
}

// A signal that comes while the start is still at work is taken once the event loop runs. In a
// build with a sanitizer, whose start a loaded machine can stretch past the watchdog's delay, the
// watchdog leaves a start still under way its time, as it does a quit under way: the program then
// quits through its normal quit path. Elsewhere the delay counts from the signal, start or not.
TEST(TerminationSignals, ASignalDuringASlowStartQuitsOnceTheEventLoopRuns)
{
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a build without a sanitizer";
#else
    for (const auto& c : kSignals) {
        SCOPED_TRACE(c.name);
        const auto longerThanTheWatchdog = TerminationSignals::watchdogDelay + std::chrono::seconds(3);
        QuitProbe probe({QStringLiteral("--slow-start"), QString::number(longerThanTheWatchdog.count())});
        ASSERT_TRUE(probe.says("starting"));
        ASSERT_TRUE(probe.send(c.signal));
        ASSERT_TRUE(probe.ended()) << "still running after the signal";
        EXPECT_TRUE(probe.said().contains("quitting")) << probe.said().constData();
        EXPECT_FALSE(probe.complained().contains(kWatchdogLine)) << probe.complained().constData();
        EXPECT_EQ(probe.process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(probe.process().exitCode(), 0);
    }
#endif
}

// The watchdog's end skips exit(), and with it the leak check that LeakSanitizer runs there: in a
// build with it, the watchdog runs that check first, so that a held program still has its leaks told.
TEST(TerminationSignals, AProgramTheWatchdogEndsStillHasItsLeaksReported)
{
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a build without LeakSanitizer";
#else
    QTemporaryDir dir;
    const QString held = dir.filePath(QStringLiteral("held"));
    QuitProbe probe({QStringLiteral("--leak"), QStringLiteral("--hold"), held});
    ASSERT_TRUE(eventually([&] { return QFileInfo::exists(held); }));
    ASSERT_TRUE(probe.send(SIGTERM));
    ASSERT_TRUE(probe.ended());
    EXPECT_TRUE(probe.complained().contains(kWatchdogLine)) << probe.complained().constData();
    EXPECT_TRUE(probe.complained().contains("LeakSanitizer: detected memory leaks")) << probe.complained().constData();
    EXPECT_NE(probe.process().exitCode(), 128 + SIGTERM) << "ended by the leak check, with its status";
#endif
}

// A quit that takes longer than the watchdog allows: cut short at the bound in the program users
// run; left to end by itself in a build with a sanitizer, which runs slower on a loaded machine,
// so that its leak check at exit() still tells what the quit lost.
TEST(TerminationSignals, ASlowQuitIsCutShortOnlyWithoutASanitizer)
{
    const auto slow = TerminationSignals::watchdogDelay + std::chrono::seconds(1);
    QuitProbe probe({QStringLiteral("--leak"), QStringLiteral("--slow-quit"), QString::number(slow.count())});
    ASSERT_TRUE(probe.says("ready"));
    ASSERT_TRUE(probe.send(SIGTERM));
    ASSERT_TRUE(probe.ended());
    EXPECT_TRUE(probe.said().contains("quitting"));
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_FALSE(probe.complained().contains(kWatchdogLine)) << probe.complained().constData();
    EXPECT_TRUE(probe.complained().contains("LeakSanitizer: detected memory leaks")) << probe.complained().constData();
#elif defined(__SANITIZE_THREAD__)
    EXPECT_FALSE(probe.complained().contains(kWatchdogLine)) << probe.complained().constData();
    EXPECT_EQ(probe.process().exitCode(), 0);
#else
    EXPECT_TRUE(probe.complained().contains(kWatchdogLine)) << probe.complained().constData();
    EXPECT_EQ(probe.process().exitCode(), 128 + SIGTERM);
#endif
}
