// The program started as users start it, and ended as logout and `kill` end it: through its normal
// quit path while its event loop runs, and within a bound whatever holds its main thread.
#include "ProgramRun.h"

#include "Platform/TerminationSignals.h"
#include "support/Eventually.h"
#include "support/ForeignLock.h"
#include "support/PrivateBus.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>

namespace {

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// A file that never answers, a server that hangs, a library call that never returns: whatever
// holds the main thread, SIGTERM ends the program, and says so.
TEST(ProgramEnd, SigtermEndsAProgramWhoseMainThreadIsStuck)
{
    TempHome home;
    ProgramRun run;
    const QString held = run.runtimePath(QStringLiteral("held"));
    run.setEnv(QStringLiteral("MORROWDIAL_TEST_HOLD_MAIN_THREAD"), held);
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(eventually([&] { return QFileInfo::exists(held); }, 60000, 50)) << "the main thread is held";

    EXPECT_TRUE(run.terminate()) << "still running after SIGTERM";
    EXPECT_TRUE(run.said().contains(QByteArray(TerminationSignals::watchdogLine).trimmed())) << run.said().constData();
    EXPECT_EQ(run.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process().exitCode(), 128 + SIGTERM);
}

// Another program holding an exclusive lock on the settings or on the group suite (a backup tool,
// an editor, a stopped copy of Morrowdial): the start goes on without the file, which is left as
// it is, and SIGTERM then ends the program through its normal quit path.
TEST(ProgramEnd, AnotherProgramsLockOnASettingsFileLetsTheStartFinish)
{
    const struct {
        const char* name;
        const char* folder;
        QByteArray stored;
    } cases[] = {
        {"settings", "com.qvr.Morrowdial", R"({"settings.appTheme": "dark", "onboarding.completedVersion": 1})"},
        {"group suite", "group.com.qvr.Morrowdial", R"({"settings.appLanguage": "en"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        const QString folder = home.configHome() + QLatin1Char('/') + QLatin1String(c.folder);
        const QString path = folder + QStringLiteral("/settings.json");
        QDir().mkpath(folder);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.stored);
        file.close();
        ForeignLock lock(path);
        ASSERT_TRUE(lock.isHeld());

        PrivateBus bus;
        ASSERT_FALSE(bus.address().isEmpty()) << "no dbus-daemon";
        ProgramRun run(bus.address());
        ASSERT_TRUE(run.start());
        EXPECT_TRUE(eventually([&] { return run.answersFromItsEventLoop(); }, 60000, 100)) << "the start did not finish";
        const QByteArray told = QFile::encodeName(path) + " cannot be read";
        EXPECT_TRUE(eventually([&] { return run.said().contains(told); })) << run.said().constData();
        ASSERT_TRUE(run.terminate()) << "still running after SIGTERM";
        EXPECT_EQ(run.process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.process().exitCode(), 0) << "ended through the normal quit path";
        EXPECT_FALSE(run.said().contains(QByteArray(TerminationSignals::watchdogLine).trimmed())) << run.said().constData();

        EXPECT_EQ(contents(path), c.stored);
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{QStringLiteral("settings.json")});
    }
}

// A final save that does not end by the quit's deadline (a disk that does not answer): the program
// says that the save had not ended and where what it adds is kept, and ends without running its
// exit handlers and static destructors, under which the screen-time writer would go on and post to
// an application that is gone. Once the save can end, every thread is joined and the program ends
// normally, its exit handlers run, and says nothing of the quit.
TEST(ProgramEnd, AScreenTimeWriterHeldPastTheDeadlineEndsTheProgramWithoutStaticDestructors)
{
    const QByteArray exitHandlers = "Morrowdial: exit handlers run";
    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "held past the deadline" : "let go before the quit");
        TempHome home;
        const QString folder = home.dataHome() + QStringLiteral("/Morrowdial/ScreenTime");
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString archive = folder + QStringLiteral("/activity.json");
        {
            QFile file(archive);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // Recording on: the first tick saves.
            file.write(R"({"version":1,"startedAt":700000000,"enabled":true,"spans":[]})");
        }
        ProgramRun run;
        const QString writing = run.runtimePath(QStringLiteral("writer-held"));
        run.setEnv(QStringLiteral("MORROWDIAL_TEST_HOLD_SCREEN_TIME_WRITER"), writing);
        ASSERT_TRUE(run.start());
        ASSERT_TRUE(eventually([&] { return QFileInfo::exists(writing); }, 60000, 50)) << run.said().constData();
        if (!held) {
            QFile release(writing + QStringLiteral(".release"));
            ASSERT_TRUE(release.open(QIODevice::WriteOnly));
        }
        ASSERT_TRUE(run.terminate()) << "still running after SIGTERM";
        EXPECT_EQ(run.process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.process().exitCode(), 0) << run.said().constData();
        EXPECT_FALSE(run.said().contains(QByteArray(TerminationSignals::watchdogLine).trimmed())) << run.said().constData();
        const QByteArray notEnded = "Morrowdial: the screen-time record's final save had not ended by the quit's deadline; "
                                    "what it adds is kept in " + QFile::encodeName(archive) + ".tail";
        EXPECT_EQ(run.said().contains(notEnded), held) << run.said().constData();
        EXPECT_EQ(run.said().contains("deadline"), held) << "nothing said of a quit that left nothing\n" << run.said().constData();
        EXPECT_EQ(run.said().contains(exitHandlers), !held) << run.said().constData();
        EXPECT_EQ(QFileInfo::exists(archive + QStringLiteral(".tail")), held) << "what the held save would add";
    }
}
