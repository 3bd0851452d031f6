#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

// A D-Bus daemon of the test's own, standing in for the system bus. The shared stand-in bus is
// used by tests running in parallel, and a well-known name such as NetworkManager's can have only
// one owner there.
class PrivateBus {
public:
    PrivateBus()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty() || !m_dir.isValid())
            return;
        m_process.start(QStringLiteral("dbus-daemon"),
                        {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                         QStringLiteral("--address=unix:path=") + m_dir.path() + QStringLiteral("/bus"),
                         QStringLiteral("--print-address=1")});
        if (!m_process.waitForStarted(5000))
            return;
        while (!m_process.canReadLine() && m_process.waitForReadyRead(5000)) {
        }
        m_address = QString::fromUtf8(m_process.readLine()).trimmed();
    }

    ~PrivateBus()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

    // Empty when no daemon could be started.
    QString address() const { return m_address; }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_address;
};
