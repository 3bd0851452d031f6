#include "ScreenTimeMonitor/ActivityArchive.h"
#include "ScreenTimeMonitor/ScreenTimeMonitor.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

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

// The child's body: records one second per tick as fast as it can, saving every 30 seconds of
// its fake uptime (each save written before the next tick, as within a real second), and writes
// how far it got after every tick. It never returns; the parent kills it.
[[noreturn]] void saveLoop(const QString& dir)
{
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
    env.events = new PresenceEvents;
    ScreenTimeMonitor monitor(env);
    monitor.waitForSaves(); // the archive read
    if (monitor.storageError())
        ::_exit(3);
    monitor.setEnabled(true);
    const int progress = ::open(QFile::encodeName(progressPath).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (progress < 0)
        ::_exit(4);
    for (;;) {
        now += 1;
        uptime += 1;
        monitor.tick();
        // A second of the real program leaves its writer time to finish a save.
        monitor.waitForSaves();
        if (monitor.storageError())
            ::_exit(5);
        char text[64];
        const int n = std::snprintf(text, sizeof text, "%-24.3f %-24.3f\n", now, total(monitor.spans()));
        if (::pwrite(progress, text, static_cast<size_t>(n), 0) != n)
            ::_exit(6);
    }
}

TEST(ArchiveCrashSafety, KilledWhileSavingLosesAtMostThirtySeconds)
{
    QTemporaryDir dir;
    const QString archivePath = dir.filePath(QStringLiteral("ScreenTime/activity.json"));
    int killedWithData = 0;
    for (int round = 0; round < 40; ++round) {
        const double before = readProgress(dir.filePath(QStringLiteral("progress")));
        // A forked child starts in a millisecond, so the kills land all over its save loop.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            saveLoop(dir.path());
        // Wait until the child records, then kill it at a random moment.
        QElapsedTimer waited;
        waited.start();
        auto recording = [&] {
            const double now = readProgress(dir.filePath(QStringLiteral("progress")));
            return !std::isnan(now) && (std::isnan(before) || now > before);
        };
        while (!recording() && waited.elapsed() < 20'000)
            QThread::msleep(1);
        QThread::usleep(QRandomGenerator::global()->bounded(40'000));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ": the child stopped with " << WEXITSTATUS(status);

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
        EXPECT_GE(total(archive->spans), recorded - 30)
            << "round " << round << ": reached " << std::fixed << reached << ", " << archive->spans.size() << " spans";
        ++killedWithData;
    }
    EXPECT_GT(killedWithData, 0);
    const QStringList leftovers = QDir(dir.filePath(QStringLiteral("ScreenTime"))).entryList(QDir::Files | QDir::Hidden);
    EXPECT_LE(leftovers.size(), 2) << qPrintable(leftovers.join(QLatin1Char(' ')));
}

} // namespace
