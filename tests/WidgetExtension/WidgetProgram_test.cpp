#include "WidgetTestSupport.h"

#include "WidgetPlacements.h"

#include "support/TempHome.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace widget;
using namespace widgettest;

namespace {

QProcessEnvironment offscreenEnvironment(const QString& runtimeDir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    return env;
}

} // namespace

TEST(WidgetProgram, RunsOncePerUser)
{
    TempHome home;
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcess first;
    first.setProcessEnvironment(offscreenEnvironment(runtime.path()));
    first.start(QStringLiteral(MORROWDIAL_WIDGETS_PROGRAM), {});
    ASSERT_TRUE(first.waitForStarted());
    // The first instance stores its first-start placements once it runs.
    for (int i = 0; i < 200 && !WidgetPlacements::load().has_value(); ++i)
        QThread::msleep(50);
    ASSERT_TRUE(WidgetPlacements::load().has_value());

    QProcess second;
    second.setProcessEnvironment(offscreenEnvironment(runtime.path()));
    second.start(QStringLiteral(MORROWDIAL_WIDGETS_PROGRAM), {});
    EXPECT_TRUE(second.waitForFinished(30000)) << "a second instance leaves at once";
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    first.terminate();
    first.waitForFinished(30000);
}

TEST(WidgetProgram, LoginStartWithNoWidgetsPlacedLeaves)
{
    TempHome home;
    QTemporaryDir runtime;
    ASSERT_TRUE(WidgetPlacements::save({}));
    QProcess process;
    process.setProcessEnvironment(offscreenEnvironment(runtime.path()));
    process.start(QStringLiteral(MORROWDIAL_WIDGETS_PROGRAM), {"--autostart"});
    EXPECT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_EQ(WidgetPlacements::load(), QList<WidgetPlacement>{}) << "nothing placed behind the user's back";
}

TEST(WidgetProgram, AutostartEntryTemplate)
{
    QFile file(QStringLiteral(MORROWDIAL_SOURCE_DIR "/widget_extension/com.qvr.Morrowdial.Widgets-autostart.desktop.in"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll())
        .replace(QStringLiteral("@MORROWDIAL_WIDGETS_EXECUTABLE@"), QStringLiteral("/usr/bin/morrowdial-widgets"));
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=/usr/bin/morrowdial-widgets --autostart\n")));
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n")));

    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        GTEST_SKIP() << "desktop-file-validate is not installed";
    QTemporaryDir dir;
    QFile entry(dir.filePath(QStringLiteral("com.qvr.Morrowdial.Widgets.desktop")));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write(text.toUtf8());
    entry.close();
    QProcess process;
    process.start(validator, {entry.fileName()});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardOutput().toStdString();
}
