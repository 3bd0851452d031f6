#include "ScreenTimeMonitor/ActivityArchive.h"
#include "ScreenTimeMonitor/ScreenTimeMonitor.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

const char* kLoopVariable = "MORROWDIAL_SAVE_LOOP_DIR";

// The progress file holds "<clock> <recorded seconds>".
double readProgress(const QString& path, int field = 0)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::numeric_limits<double>::quiet_NaN();
    bool ok = false;
    const double value = f.readAll().simplified().split(' ').value(field).toDouble(&ok);
    return ok ? value : std::numeric_limits<double>::quiet_NaN();
}

double total(const QList<ActivitySpan>& spans)
{
    double sum = 0;
    for (const ActivitySpan& span : spans)
        sum += span.duration();
    return sum;
}

// Runs only as the child of the test below: records one second per tick as fast as it can,
// saving every 30 seconds of its fake uptime, and writes how far it got after every tick.
TEST(SaveLoopChild, Run)
{
    const QString dir = qEnvironmentVariable(kLoopVariable);
    if (dir.isEmpty())
        GTEST_SKIP() << "runs only as the child of ArchiveCrashSafety";
    const QString progressPath = dir + QStringLiteral("/progress");
    const double last = readProgress(progressPath);
    double now = std::isnan(last) ? 800'000'000.0 : last + 10;
    double uptime = 0;
    ScreenTimeMonitor::Environment env;
    env.fileURL = dir + QStringLiteral("/ScreenTime/activity.json");
    env.clock = [&] { return now; };
    env.monotonicClock = [&] { return uptime; };
    env.calendar = [] { return UserCalendar{QTimeZone::utc(), Qt::Monday}; };
    env.sampleProvider = [&](const std::optional<RunningApplication>&) {
        return ActivityRecorder::Sample{now, uptime, 0, ActivityApp{QStringLiteral("app"), QStringLiteral("App")}, true};
    };
    ScreenTimeMonitor monitor(env);
    ASSERT_FALSE(monitor.storageError());
    monitor.setEnabled(true);
    const int progress = ::open(QFile::encodeName(progressPath).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(progress, 0);
    for (;;) {
        now += 1;
        uptime += 1;
        monitor.tick();
        ASSERT_FALSE(monitor.storageError());
        char text[64];
        const int n = std::snprintf(text, sizeof text, "%-24.3f %-24.3f\n", now, total(monitor.spans()));
        ASSERT_EQ(::pwrite(progress, text, static_cast<size_t>(n), 0), n);
    }
}

TEST(ArchiveCrashSafety, KilledWhileSavingLosesAtMostThirtySeconds)
{
    QTemporaryDir dir;
    const QString archivePath = dir.filePath(QStringLiteral("ScreenTime/activity.json"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kLoopVariable), dir.path());
    int killedWithData = 0;
    for (int round = 0; round < 25; ++round) {
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProgram(QCoreApplication::applicationFilePath());
        child.setArguments({QStringLiteral("--gtest_filter=SaveLoopChild.Run")});
        const double before = readProgress(dir.filePath(QStringLiteral("progress")));
        child.start();
        ASSERT_TRUE(child.waitForStarted(5000));
        // Wait until the child records, then kill it at a random moment of its save loop.
        QElapsedTimer waited;
        waited.start();
        while (!(readProgress(dir.filePath(QStringLiteral("progress"))) > before) && waited.elapsed() < 20'000)
            QThread::msleep(5);
        QThread::usleep(QRandomGenerator::global()->bounded(80'000));
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(5000));
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << child.readAllStandardOutput().toStdString();

        const double reached = readProgress(dir.filePath(QStringLiteral("progress")));
        const double recorded = readProgress(dir.filePath(QStringLiteral("progress")), 1);
        if (std::isnan(reached))
            continue; // killed before it recorded anything
        QFile file(archivePath);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "round " << round;
        QString error;
        const auto archive = ActivityArchive::decode(file.readAll(), &error);
        ASSERT_TRUE(archive) << "round " << round << ": " << qPrintable(error);
        ASSERT_FALSE(archive->validate()) << "round " << round;
        ASSERT_FALSE(archive->spans.isEmpty()) << "round " << round;
        EXPECT_GE(total(archive->spans), recorded - 30)
            << "round " << round << ": reached " << std::fixed << reached << ", " << archive->spans.size() << " spans\n"
            << child.readAll().toStdString();
        ++killedWithData;
    }
    EXPECT_GT(killedWithData, 0);
    const QStringList leftovers = QDir(dir.filePath(QStringLiteral("ScreenTime"))).entryList(QDir::Files);
    EXPECT_LE(leftovers.size(), 2) << qPrintable(leftovers.join(QLatin1Char(' ')));
}

} // namespace
