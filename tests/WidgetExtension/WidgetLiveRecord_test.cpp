// The widgets drawn from a record that the main program itself wrote while running, so the
// writer and the reader are checked against each other and not only against the shared fixture.
#include "Core/AgentUsageSnapshot.h"
#include "Core/SettingsKeys.h"
#include "Core/SystemSnapshot.h"
#include "Core/UserDefaults.h"
#include "Core/WidgetSharedSnapshot.h"
#include "GroupSuite.h"
#include "MonitorTimelineProvider.h"
#include "MonitorWidgetSnapshot.h"
#include "WidgetBundle.h"
#include "WidgetFamily.h"
#include "WidgetTestSupport.h"

#include "support/ServiceProcess.h"
#include "support/TempHome.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QThread>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace widget;
using namespace widgettest;

namespace {

// Waits for the first record the running program writes into the group suite.
std::optional<MonitorWidgetSnapshot> waitForRecord(QProcess& program, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs && program.state() == QProcess::Running) {
        const MonitorWidgetSnapshot snapshot = MonitorWidgetSnapshot::load();
        if (snapshot.hasLiveData())
            return snapshot;
        QThread::msleep(100);
    }
    return std::nullopt;
}

} // namespace

TEST(WidgetLiveRecord, WidgetsDrawWhatTheRunningProgramWrote)
{
    TempHome home;
    QProcess program;
    // The program runs alone instead of handing over to another test's instance.
    program.setProcessEnvironment(programEnvironment(home.path()));
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QDateTime started = QDateTime::currentDateTimeUtc();
    program.start(QStringLiteral(MORROWDIAL_MAIN_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(20000));

    std::optional<MonitorWidgetSnapshot> snapshot = waitForRecord(program, 60000);
    stopProcess(program, 20000);
    ASSERT_TRUE(snapshot.has_value()) << "no record written by the running program";
    // The program may write once more between the first read and its end (a tick, or its last
    // write on the way out): the widgets below draw whatever the file holds now, so compare with that.
    snapshot = MonitorWidgetSnapshot::load();
    ASSERT_TRUE(snapshot->hasLiveData()) << "the program's last record is whole and current";
    EXPECT_GE(snapshot->updatedAt.secsTo(QDateTime::currentDateTimeUtc()), 0);
    EXPECT_GE(started.secsTo(snapshot->updatedAt), -1);
    // Memory is always in use on a running machine; every share lies in [0, 1].
    EXPECT_GT(snapshot->memoryUsage, 0.0);
    EXPECT_LE(snapshot->memoryUsage, 1.0);
    EXPECT_GE(snapshot->cpuUsage, 0.0);
    EXPECT_LE(snapshot->cpuUsage, 1.0);
    EXPECT_GE(snapshot->diskUsage, 0.0);
    EXPECT_LE(snapshot->diskUsage, 1.0);

    // The render command draws the record as the widgets show it now. The same entry drawn here
    // must give the same picture, and it must not be the empty state's.
    const SystemWidgetClock clock;
    MonitorTimeline timeline;
    MonitorTimelineProvider(clock).getTimeline({}, [&timeline](MonitorTimeline t) { timeline = std::move(t); });
    const MonitorTimelineEntry entry = timeline.entries.value(0);
    ASSERT_EQ(entry.snapshot, snapshot->shownAt(entry.date, clock.calendar()));
    ASSERT_TRUE(entry.snapshot.hasLiveData()) << "a record just written is current";
    const MonitorTimelineEntry emptyEntry{entry.date, MonitorWidgetSnapshot::empty()};

    const QString outDir = home.path() + QStringLiteral("/pictures");
    QDir().mkpath(outDir);
    for (const WidgetConfiguration& configuration : MorrowdialWidgets::widgets()) {
        for (const WidgetFamily family : configuration.supportedFamilies) {
            const QString name = WidgetFamilies::name(family);
            SCOPED_TRACE((configuration.kind + QLatin1Char(' ') + name).toStdString());
            const QString out = outDir + QStringLiteral("/live-%1-%2.png").arg(configuration.kind, name);
            QFile::remove(out);
            QProcess render;
            render.start(QStringLiteral(MORROWDIAL_WIDGETS_PROGRAM),
                         {"--render", configuration.kind, "--family", name, "--out", out});
            ASSERT_TRUE(render.waitForFinished(60000));
            EXPECT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
            const QImage image = QImage(out).convertToFormat(QImage::Format_ARGB32_Premultiplied);
            ASSERT_EQ(image.size(), WidgetFamilies::size(family));
            EXPECT_TRUE(image == configuration.render(entry, family)) << "the running program's record, as drawn here";
            EXPECT_FALSE(image == configuration.render(emptyEntry, family)) << "not the empty state";
        }
    }
}

// The main program's per-tick record write and the widget's read, run side by side far faster than
// two seconds apart: the widget always reads a whole record, and never one older than it read
// before.
TEST(WidgetLiveRecord, ReadsBesideTickWritesAreAlwaysWhole)
{
    TempHome home;
    UserDefaults* suite = UserDefaults::suite(SettingsKeys::sharedSuiteName);
    ASSERT_NE(suite, nullptr);
    SystemSnapshot system;
    system.cpuUsage = 0.25;
    system.memoryUsage = 0.5;
    AgentUsageSnapshot agents;
    agents.todayMetrics.totalTokens = 1234;
    const QDateTime start(QDate(2026, 12, 15), QTime(6, 0), QTimeZone::utc());
    agents.lastUpdated = start;
    ASSERT_TRUE(SharedSnapshotStore::save(system, agents, start, UserCalendar{QTimeZone::utc()}, suite));

    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::atomic<int> broken{0};
    std::atomic<int> wentBack{0};
    std::thread reader([&] {
        QDateTime last = start;
        while (!done.load()) {
            const MonitorWidgetSnapshot record = MonitorWidgetSnapshot::loadFrom(GroupSuite::filePath());
            if (!record.hasLiveData() || record.todayTokens != 1234)
                broken.fetch_add(1);
            else if (record.updatedAt < last)
                wentBack.fetch_add(1);
            else
                last = record.updatedAt;
            reads.fetch_add(1);
        }
    });
    bool allWritten = true;
    for (int i = 1; i <= 1000; ++i)
        allWritten = SharedSnapshotStore::save(system, agents, start.addMSecs(i), UserCalendar{QTimeZone::utc()}, suite) && allWritten;
    while (reads.load() < 20)
        std::this_thread::yield();
    done = true;
    reader.join();

    EXPECT_TRUE(allWritten);
    EXPECT_EQ(broken.load(), 0);
    EXPECT_EQ(wentBack.load(), 0);
    EXPECT_EQ(MonitorWidgetSnapshot::loadFrom(GroupSuite::filePath()).updatedAt, start.addMSecs(1000));
}
