#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QString>

// An X server of the test's own (Xvfb, 1280×800, no window manager), so that windows a program
// maps can be found and read back without the shared display of tests running in parallel.
class PrivateDisplay {
public:
    PrivateDisplay()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            return;
        m_process.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                                 QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                                                 QStringLiteral("tcp")});
        if (!m_process.waitForStarted(5000))
            return;
        while (!m_process.canReadLine() && m_process.waitForReadyRead(10000)) {
        }
        const QString number = QString::fromUtf8(m_process.readLine()).trimmed();
        if (!number.isEmpty())
            m_name = QLatin1Char(':') + number;
    }

    ~PrivateDisplay()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

    // ":N", or empty when no server could be started.
    QString name() const { return m_name; }

private:
    QProcess m_process;
    QString m_name;
};
