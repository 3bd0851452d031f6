#include "QuitOnTerminate.h"
#include "WidgetTestSupport.h"
#include "X11Probe.h"

#include "WidgetPlacements.h"

#include "support/AwkwardPaths.h"
#include "support/DesktopEntryReader.h"
#include "support/Eventually.h"
#include "support/ForeignLock.h"
#include "support/PrivateBus.h"
#include "support/PrivateDisplay.h"
#include "support/ServiceProcess.h"
#include "support/TempHome.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>


using namespace widget;
using namespace widgettest;

namespace {

struct Runtime {
    Runtime() { QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); }
    QTemporaryDir dir;
};

} // namespace

// The package's login entry runs for every account of the machine; widgets are only for those
// who use Morrowdial.
TEST(WidgetProgram, AnAccountThatNeverRanMorrowdialGetsNothingAtLogin)
{
    TempHome home;
    Runtime runtime;
    QProcess process;
    process.setProcessEnvironment(programEnvironment(runtime.dir.path()));
    process.start(QStringLiteral(MORROWDIAL_WIDGETS_PROGRAM), {QStringLiteral("--autostart")});
    ASSERT_TRUE(process.waitForFinished(20000)) << "it ends at once";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(WidgetPlacements::defaultPath())) << "no widgets placed";
    EXPECT_FALSE(QFile::exists(GroupSuite::filePath())) << "and the suite is not made up";
}

// A start from the application menu never ends in silence: the gallery opens and says that
// Morrowdial must run first; nothing is placed behind the user's back.
TEST(WidgetProgram, AMenuStartForAnAccountThatNeverRanMorrowdialOpensTheGallery)
{
    PrivateDisplay display;
    if (display.name().isEmpty())
        GTEST_SKIP() << "no Xvfb";
    X11Probe x11(display.name());
    ASSERT_TRUE(x11.isConnected());
    TempHome home;
    Runtime runtime;
    QProcess process;
    process.setProcessEnvironment(programEnvironment(runtime.dir.path(), display.name()));
    process.start(QStringLiteral(MORROWDIAL_WIDGETS_PROGRAM), {});
    ASSERT_TRUE(process.waitForStarted());
    EXPECT_TRUE(eventually([&] { return x11.mappedWindowTitles() == QStringList{QStringLiteral("小组件")}; }, 30000, 50))
        << x11.mappedWindowTitles().join(',').toStdString();
    EXPECT_EQ(process.state(), QProcess::Running);
    EXPECT_FALSE(QFile::exists(WidgetPlacements::defaultPath())) << "no widgets placed";
    EXPECT_FALSE(QFile::exists(GroupSuite::filePath())) << "and the suite is not made up";
    stopProcess(process, 30000);
}

TEST(WidgetProgram, RunsOncePerUserAndAnotherStartOpensTheGallery)
{
    PrivateDisplay display;
    if (display.name().isEmpty())
        GTEST_SKIP() << "no Xvfb";
    X11Probe x11(display.name());
    ASSERT_TRUE(x11.isConnected());
    TempHome home;
    Runtime runtime;
    writeRecordAt(QDateTime::currentDateTimeUtc());
    const QProcessEnvironment env = programEnvironment(runtime.dir.path(), display.name());
    const QString galleryTitle = QStringLiteral("小组件");

    QProcess first;
    first.setProcessEnvironment(env);
    first.start(QStringLiteral(MORROWDIAL_WIDGETS_PROGRAM), {QStringLiteral("--autostart")});
    ASSERT_TRUE(first.waitForStarted());
    // The first start places its two widgets and stores them.
    ASSERT_TRUE(eventually([&] { return x11.mappedWindowTitles().size() == 2; }, 30000, 50)) << x11.mappedWindowTitles().join(',').toStdString();
    EXPECT_EQ(WidgetPlacements::load()->size(), 2);
    EXPECT_FALSE(x11.mappedWindowTitles().contains(galleryTitle));
    // Each window carries the program's icon, for title bars and task switchers.
    EXPECT_EQ(x11.mappedWindowsWithoutIcon(), QStringList());

    // A login start while it runs leaves quietly.
    QProcess login;
    login.setProcessEnvironment(env);
    login.start(QStringLiteral(MORROWDIAL_WIDGETS_PROGRAM), {QStringLiteral("--autostart")});
    ASSERT_TRUE(login.waitForFinished(30000));
    EXPECT_EQ(login.exitCode(), 0);
    QThread::msleep(500);
    EXPECT_FALSE(x11.mappedWindowTitles().contains(galleryTitle));

    // A start from the application menu opens the gallery in the running program.
    QProcess menu;
    menu.setProcessEnvironment(env);
    menu.start(QStringLiteral(MORROWDIAL_WIDGETS_PROGRAM), {});
    ASSERT_TRUE(menu.waitForFinished(30000)) << "the second program leaves";
    EXPECT_EQ(menu.exitCode(), 0);
    // As long as the test's other steps: with a sanitizer on a loaded machine the gallery has been
    // seen to take over 10 s to appear.
    EXPECT_TRUE(eventually([&] { return x11.mappedWindowTitles().contains(galleryTitle); }, 30000, 50))
        << x11.mappedWindowTitles().join(',').toStdString();
    EXPECT_EQ(x11.mappedWindowsWithoutIcon(), QStringList()) << "the gallery too";
    EXPECT_EQ(first.state(), QProcess::Running);
    stopProcess(first, 30000);
}

TEST(WidgetProgram, LoginStartWithNoWidgetsPlacedLeaves)
{
    TempHome home;
    Runtime runtime;
    writeRecordAt(QDateTime::currentDateTimeUtc());
    ASSERT_TRUE(WidgetPlacements::save({}));
    QProcess process;
    process.setProcessEnvironment(programEnvironment(runtime.dir.path()));
    process.start(QStringLiteral(MORROWDIAL_WIDGETS_PROGRAM), {"--autostart"});
    EXPECT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_EQ(WidgetPlacements::load(), QList<WidgetPlacement>{}) << "nothing placed behind the user's back";
}

TEST(WidgetProgram, EndsCleanlyOnSigterm)
{
    TempHome home;
    Runtime runtime;
    writeRecordAt(QDateTime::currentDateTimeUtc());
    QProcess process;
    process.setProcessEnvironment(programEnvironment(runtime.dir.path()));
    process.start(QStringLiteral(MORROWDIAL_WIDGETS_PROGRAM), {});
    ASSERT_TRUE(process.waitForStarted());
    ASSERT_TRUE(eventually([] { return WidgetPlacements::load().has_value(); }, 30000, 50));
    ASSERT_TRUE(eventually([&] { return answersFromItsEventLoop(runtime.dir.path()); }, 30000, 50));
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
}

// Whatever holds the main thread, SIGTERM ends the program, and says so.
TEST(WidgetProgram, SigtermEndsAProgramWhoseMainThreadIsStuck)
{
    TempHome home;
    Runtime runtime;
    writeRecordAt(QDateTime::currentDateTimeUtc());
    const QString held = runtime.dir.filePath(QStringLiteral("held"));
    QProcessEnvironment env = programEnvironment(runtime.dir.path());
    env.insert(QStringLiteral("MORROWDIAL_TEST_HOLD_MAIN_THREAD"), held);
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(MORROWDIAL_WIDGETS_PROGRAM), {});
    ASSERT_TRUE(process.waitForStarted());
    ASSERT_TRUE(eventually([&] { return QFileInfo::exists(held); }, 30000, 50)) << "the main thread is held";

    process.terminate();
    const bool ended = process.waitForFinished(30000);
    EXPECT_TRUE(ended) << "still running after SIGTERM";
    if (!ended)
        stopProcess(process, 0);
    EXPECT_TRUE(process.readAllStandardError().contains(QByteArray(widget::terminateWatchdogLine).trimmed()));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 128 + SIGTERM);
}

// SIGTERM while the start is still at work is taken once the event loop runs. In a build with a
// sanitizer, whose start a loaded machine can stretch past the watchdog's delay, the watchdog leaves
// a start still under way its time: the program then quits through its normal quit path.
TEST(WidgetProgram, SigtermDuringASlowStartQuitsOnceTheEventLoopRuns)
{
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a build without a sanitizer";
#else
    TempHome home;
    Runtime runtime;
    writeRecordAt(QDateTime::currentDateTimeUtc());
    const QString starting = runtime.dir.filePath(QStringLiteral("starting"));
    QProcessEnvironment env = programEnvironment(runtime.dir.path());
    env.insert(QStringLiteral("MORROWDIAL_TEST_SLOW_START"), starting);
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(MORROWDIAL_WIDGETS_PROGRAM), {});
    ASSERT_TRUE(process.waitForStarted());
    ASSERT_TRUE(eventually([&] { return QFileInfo::exists(starting); }, 30000, 50)) << "the start is under way";

    process.terminate();
    const bool ended = process.waitForFinished(90000);
    EXPECT_TRUE(ended) << "still running after SIGTERM";
    if (!ended)
        stopProcess(process, 0);
    EXPECT_FALSE(process.readAllStandardError().contains(QByteArray(widget::terminateWatchdogLine).trimmed()));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
#endif
}

// A session bus that does not answer (its daemon stopped: it still takes connections, which the
// kernel queues) before the widget program starts: the start says so within its bound and the
// widgets run without it, reloading on their own schedule. Stopped under a running program, that
// one still answers and ends as it should, and another start hands over to it without the bus.
TEST(WidgetProgram, ASessionBusThatDoesNotAnswerIsSaidAndNotWaitedFor)
{
    for (const bool firstRunning : {false, true}) {
        SCOPED_TRACE(firstRunning ? "stopped under a running program, another start" : "stopped before the start");
        TempHome home;
        Runtime runtime;
        writeRecordAt(QDateTime::currentDateTimeUtc());
        PrivateBus bus;
        ASSERT_FALSE(bus.address().isEmpty()) << "no dbus-daemon";
        QProcessEnvironment env = programEnvironment(runtime.dir.path());
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        const auto answers = [&] { return answersFromItsEventLoop(runtime.dir.path()); };
        QProcess first;
        if (firstRunning) {
            first.setProcessEnvironment(env);
            first.start(QStringLiteral(MORROWDIAL_WIDGETS_PROGRAM), {});
            ASSERT_TRUE(first.waitForStarted());
            ASSERT_TRUE(eventually(answers, 60000, 50)) << "the first program comes up on the bus";
        }
        ASSERT_TRUE(bus.stop());

        QProcess process;
        QByteArray said;
        const auto saidSoFar = [&] { return said += process.readAllStandardError(); };
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(MORROWDIAL_WIDGETS_PROGRAM), {});
        ASSERT_TRUE(process.waitForStarted());
        // The bound only ends a start that waits for good; the start's own bound is a few seconds.
        if (firstRunning) {
            EXPECT_TRUE(eventually([&] { return process.state() == QProcess::NotRunning; }, 300000, 50)) << "it hands over";
            EXPECT_EQ(process.exitCode(), 0) << saidSoFar().constData();
            EXPECT_TRUE(eventually(answers, 60000, 50)) << "the running program still answers";
        } else {
            EXPECT_TRUE(eventually([&] { return saidSoFar().contains("did not answer") || process.state() != QProcess::Running; },
                                   300000, 50))
                << said.constData();
            EXPECT_TRUE(said.startsWith("morrowdial-widgets: the session bus (" + bus.address().toUtf8() + ") did not answer"))
                << said.constData();
            EXPECT_TRUE(eventually(answers, 300000, 50)) << "the widgets run without the bus\n" << saidSoFar().constData();
        }
        QProcess& running = firstRunning ? first : process;
        running.terminate();
        const bool ended = running.waitForFinished(30000);
        EXPECT_TRUE(ended) << "still running after SIGTERM";
        if (!ended)
            stopProcess(running, 0);
        EXPECT_EQ(running.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(running.exitCode(), 0) << running.readAllStandardError().constData();
    }
}

// Something other than a readable file where the group suite belongs holds neither the start nor
// the end: the widgets are placed (showing their empty state), and SIGTERM ends the program
// through its normal quit path.
TEST(WidgetProgram, ASuiteThatIsNoFileOrIsLockedLetsTheStartFinish)
{
    // A link loop is no suite at all: the program leaves at once, as for an account that never
    // ran Morrowdial.
    const SuiteStandIn lockedSuite{"under another program's lock",
                                   [](const QString&, FixtureTree&) { writeRecordAt(QDateTime::currentDateTimeUtc()); }};
    for (const SuiteStandIn& c : {fifoSuite, linkToFifoSuite, lockedSuite}) {
        SCOPED_TRACE(c.name);
        TempHome home;
        Runtime runtime;
        FixtureTree elsewhere;
        const QString path = GroupSuite::filePath();
        QDir().mkpath(QFileInfo(path).path());
        c.make(path, elsewhere);
        std::unique_ptr<ForeignLock> lock;
        if (QFileInfo(path).isFile()) {
            lock = std::make_unique<ForeignLock>(path);
            ASSERT_TRUE(lock->isHeld());
        }

        QProcess process;
        process.setProcessEnvironment(programEnvironment(runtime.dir.path()));
        process.start(QStringLiteral(MORROWDIAL_WIDGETS_PROGRAM), {});
        ASSERT_TRUE(process.waitForStarted());
        EXPECT_TRUE(eventually([] { return WidgetPlacements::load().has_value(); }, 30000, 50)) << "no widgets placed";
        EXPECT_TRUE(eventually([&] { return answersFromItsEventLoop(runtime.dir.path()); }, 30000, 50)) << "the start did not finish";
        process.terminate();
        const bool ended = process.waitForFinished(30000);
        EXPECT_TRUE(ended) << "still running after SIGTERM";
        if (!ended)
            stopProcess(process, 0);
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
    }
}

// The install writes its entries for a prefix it learns only then; a prefix may hold spaces and
// characters the desktop-entry rules reserve. Each entry names the program in full: a home prefix
// has no bin folder on the desktop's PATH.
TEST(WidgetProgram, InstalledEntriesStartTheProgramUnderAnyPrefix)
{
    const QString cmake = QStringLiteral(MORROWDIAL_CMAKE_COMMAND);
    QTemporaryDir dir;
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    const struct {
        const char* entry;
        QStringList arguments;
    } entries[] = {
        {"com.qvr.Morrowdial.Widgets-autostart.desktop.in", {QStringLiteral("--autostart")}},
        {"com.qvr.Morrowdial.Widgets.desktop.in", {}},
        {"com.qvr.Morrowdial.desktop.in", {}},
    };
    QStringList programs = {QStringLiteral("/usr/bin/morrowdial-widgets")};
    for (const AwkwardPath& row : kAwkwardPaths)
        programs << QStringLiteral("/opt/") + QString::fromUtf8(row.folder) + QStringLiteral("/morrowdial-widgets");
    for (const auto& e : entries) {
        for (const QString& program : programs) {
            SCOPED_TRACE(std::string(e.entry) + " " + program.toStdString());
            const QString out = dir.filePath(QStringLiteral("com.qvr.Morrowdial.Widgets.desktop"));
            QFile::remove(out);
            QProcess process;
            process.start(cmake, {QStringLiteral("-DTEMPLATE=" MORROWDIAL_SOURCE_DIR "/resources/") + QString::fromLatin1(e.entry),
                                     QStringLiteral("-DPROGRAM=") + program, QStringLiteral("-DOUTPUT=") + out,
                                     QStringLiteral("-P"), QStringLiteral(MORROWDIAL_SOURCE_DIR "/cmake/DesktopEntry.cmake")});
            ASSERT_TRUE(process.waitForFinished(30000));
            ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
            QFile file(out);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray text = file.readAll();
            EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
            EXPECT_EQ(parseExec(execLine(text)), QStringList{program} + e.arguments);
            // TryExec takes the path itself, no command line: after the install is removed, the
            // desktop skips the entry.
            EXPECT_EQ(entryValue(text, "TryExec"), program);
            if (validator.isEmpty())
                continue;
            QProcess validate;
            validate.start(validator, {out});
            ASSERT_TRUE(validate.waitForFinished(30000));
            EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();
        }
    }
}
