// What a program started detached (a settings tool) leaves to the program that started it: its
// watcher, a copy of the program made by fork(), must be none of the program's. Run with a small
// program that installs the program's signal handling (tests/programs/quit_probe).
#include "QuitProbe.h"
#include "ScreenTimeMonitor/ArchiveFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>

namespace {

// Ends the watcher and the tool it started: the watcher leads a session and process group of its
// own, which the tool stays in.
struct WatcherGroup {
    pid_t watcher = 0;
    ~WatcherGroup()
    {
        if (watcher <= 0)
            return;
        ::kill(-watcher, SIGKILL);
        ::kill(watcher, SIGKILL);
    }
};

QStringList watchedSleep()
{
    return {QStringLiteral("--detach"), QStringLiteral("30000"), QStringLiteral("/bin/sleep"), QStringLiteral("60")};
}

} // namespace

// A signal sent to the watcher ends the watcher, not the program: the signals the program handles
// get their default action there, and the quit socket is not the watcher's to write.
TEST(DetachedProcess, ASignalToTheWatcherLeavesTheProgramRunning)
{
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        QuitProbe probe(watchedSleep());
        ASSERT_TRUE(probe.says("ready"));
        WatcherGroup group{probe.child()};
        ASSERT_GT(group.watcher, 0);
        ASSERT_GT(QuitProbe::childOf(group.watcher), 0) << "the tool runs";

        ASSERT_EQ(::kill(group.watcher, signal), 0);
        // A watcher that ended without a word knows nothing against the tool.
        EXPECT_TRUE(probe.says("settled 1"));
        EXPECT_EQ(probe.process().state(), QProcess::Running);
        EXPECT_FALSE(probe.said().contains("quitting"));

        ASSERT_TRUE(probe.send(SIGTERM));
        ASSERT_TRUE(probe.ended());
        EXPECT_EQ(probe.process().exitCode(), 0);
    }
}

// The watcher keeps none of the program's descriptors: the screen-time folder's lock goes with
// the program, so a restart while the watch still runs gets the archive.
TEST(DetachedProcess, TheWatcherHoldsNoLockOfTheProgram)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("ScreenTime"))));
    const QString archive = dir.filePath(QStringLiteral("ScreenTime/activity.json"));
    QStringList arguments{QStringLiteral("--lock"), archive};
    arguments += watchedSleep();
    QuitProbe probe(arguments);
    ASSERT_TRUE(probe.says("ready"));
    WatcherGroup group{probe.child()};
    ASSERT_GT(group.watcher, 0);
    ASSERT_GT(QuitProbe::childOf(group.watcher), 0) << "the tool runs";
    ArchiveFile other(archive);
    EXPECT_FALSE(other.takeLock()) << "held by the running program";

    probe.process().kill();
    ASSERT_TRUE(probe.ended());
    ASSERT_EQ(::kill(group.watcher, 0), 0) << "the watch goes on";
    ArchiveFile restarted(archive);
    EXPECT_TRUE(restarted.takeLock());
}

// A program started detached gets the limit on open files this program was given, not the one
// its start raised for itself: a tool that uses select(), or closes every descriptor up to its
// limit, must not inherit a soft limit of hundreds of thousands. The probe's start raises its own
// soft limit only as far as it needs, and only when it was given less.
TEST(DetachedProcess, TheProgramGetsTheOpenFileLimitThisProgramWasGiven)
{
    constexpr rlim_t needed = 64;
    rlimit ours{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &ours), 0);
    const rlim_t hard = ours.rlim_max == RLIM_INFINITY ? 4096 : ours.rlim_max;
    if (hard < 2 * needed)
        GTEST_SKIP() << "a hard limit this test cannot go below and above";
    const struct {
        const char* name;
        rlim_t given;
        rlim_t probeRunsAt;
    } cases[] = {
        {"given less than it needs", 32, needed},
        {"given more than it needs", needed + 36, needed + 36},
        {"given the hard limit", hard, hard},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString limits = dir.filePath(QStringLiteral("limits"));
        const rlimit given{c.given, hard};
        QuitProbe probe({QStringLiteral("--open-files"), QString::number(needed), QStringLiteral("--detach"),
                         QStringLiteral("30000"), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                         QStringLiteral("ulimit -Sn > \"$0.new\"; ulimit -Hn >> \"$0.new\"; mv \"$0.new\" \"$0\""), limits},
                        [given] { ::setrlimit(RLIMIT_NOFILE, &given); });
        ASSERT_TRUE(probe.says("ready")) << probe.complained().constData();
        WatcherGroup group{probe.child()};
        rlimit probeLimit{};
        ASSERT_EQ(::prlimit(probe.pid(), RLIMIT_NOFILE, nullptr, &probeLimit), 0);
        EXPECT_EQ(probeLimit.rlim_cur, c.probeRunsAt);
        EXPECT_EQ(probeLimit.rlim_max, hard);
        ASSERT_TRUE(eventually([&] { return QFile::exists(limits); })) << probe.said().constData();
        QFile file(limits);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll().split('\n').mid(0, 2), (QList<QByteArray>{QByteArray::number(quint64(c.given)),
                                                                          QByteArray::number(quint64(hard))}));
        EXPECT_TRUE(probe.says("settled 1"));
        ASSERT_TRUE(probe.send(SIGTERM));
        ASSERT_TRUE(probe.ended());
    }
}
