// The widgets drawn from a record that the main program itself wrote while running, so the
// writer and the reader are checked against each other and not only against the shared fixture.
#include "MonitorWidgetSnapshot.h"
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

    const QString outDir = QStringLiteral(MORROWDIAL_BINARY_DIR "/widget-screenshots");
    QDir().mkpath(outDir);
    const struct {
        const char* kind;
        const char* family;
    } cases[] = {
        {"Morrowdial.SystemVitals", "small"},
        {"Morrowdial.SystemVitals", "medium"},
        {"Morrowdial.SystemVitals", "large"},
        {"Morrowdial.AgentTokens", "small"},
        {"Morrowdial.AgentTokens", "medium"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.family);
        const QString out = outDir + QStringLiteral("/live-%1-%2.png").arg(QLatin1String(c.kind), QLatin1String(c.family));
        QFile::remove(out);
        QProcess render;
        render.start(QStringLiteral(MORROWDIAL_WIDGETS_PROGRAM),
                     {"--render", c.kind, "--family", c.family, "--out", out});
        ASSERT_TRUE(render.waitForFinished(60000));
        EXPECT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
        const QImage image(out);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), WidgetFamilies::size(*WidgetFamilies::parse(QString::fromLatin1(c.family))));
    }
}
