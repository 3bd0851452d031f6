// The widgets drawn from a record that the main program itself wrote while running, so the
// writer and the reader are checked against each other and not only against the shared fixture.
#include "MonitorTimelineProvider.h"
#include "MonitorWidgetSnapshot.h"
#include "WidgetBundle.h"
#include "WidgetFamily.h"
#include "WidgetTestSupport.h"

#include "support/TempHome.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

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
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // No session bus: the program runs alone instead of handing over to another instance.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QDateTime started = QDateTime::currentDateTimeUtc();
    program.start(QStringLiteral(MORROWDIAL_MAIN_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(20000));

    const std::optional<MonitorWidgetSnapshot> snapshot = waitForRecord(program, 60000);
    program.terminate();
    if (!program.waitForFinished(20000)) {
        program.kill();
        program.waitForFinished(5000);
    }
    ASSERT_TRUE(snapshot.has_value()) << "no record written by the running program";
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
    ASSERT_EQ(entry.snapshot, snapshot->shownAt(entry.date, clock.timeZone()));
    ASSERT_TRUE(entry.snapshot.hasLiveData()) << "a record just written is current";
    const MonitorTimelineEntry emptyEntry{entry.date, MonitorWidgetSnapshot::empty()};

    const QString outDir = QStringLiteral(MORROWDIAL_BINARY_DIR "/widget-screenshots");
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
