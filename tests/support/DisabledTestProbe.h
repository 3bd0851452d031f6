#pragma once

#include "ServiceProcess.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

// Runs one disabled test of this test program in a child process with `environment` (a private X
// server's display, say), and expects it to have run and passed. The child ends on its own once its
// own waits are over; the bound here only ends one that hangs.
inline void expectDisabledTestPasses(const QProcessEnvironment& environment, const QString& test)
{
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=") + test});
    ASSERT_TRUE(probe.waitForStarted(5000)) << test.toStdString();
    const bool ended = probe.waitForFinished(600000);
    const QString output = QString::fromUtf8(probe.readAll());
    EXPECT_TRUE(ended) << "the probe never ended";
    EXPECT_EQ(probe.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
    stopProcess(probe, 5000);
}
