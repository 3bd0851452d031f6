#pragma once

#include "Eventually.h"
#include "ServiceProcess.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>
#include <sys/types.h>

// A D-Bus daemon of the test's own, standing in for the system bus. The shared stand-in bus is
// used by tests running in parallel, and a well-known name such as NetworkManager's can have only
// one owner there. Like the test command's buses it starts no service installed on the host.
class PrivateBus {
public:
    PrivateBus()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty() || !m_dir.isValid())
            return;
        m_address = m_daemon.start(QStringLiteral("dbus-daemon"),
                                   {QStringLiteral("--config-file=" MORROWDIAL_SOURCE_DIR "/tests/support/test-bus.conf"),
                                    QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                                    QStringLiteral("--address=unix:path=") + m_dir.path() + QStringLiteral("/bus"),
                                    QStringLiteral("--print-address=1")},
                                   60000);
    }

    ~PrivateBus() { resume(); }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Empty when no daemon could be started.
    QString address() const { return m_address; }

    // A bus that stops answering, as a daemon that hangs does: the daemon is stopped (SIGSTOP)
    // and still takes connections, which the kernel queues. True once it is stopped.
    bool stop()
    {
        const qint64 pid = m_daemon.processId();
        if (pid <= 0 || ::kill(pid_t(pid), SIGSTOP) != 0)
            return false;
        m_stopped = true;
        // The signal is delivered on the daemon's way back from the kernel: a message read before
        // then would still be answered.
        return eventually([&] { return stateOf(pid) == 'T'; }, 60000);
    }
    // Lets a stopped daemon go on.
    void resume()
    {
        if (m_stopped && m_daemon.processId() > 0)
            ::kill(pid_t(m_daemon.processId()), SIGCONT);
        m_stopped = false;
    }

private:
    // The state letter of /proc/<pid>/stat, which follows the name in parentheses.
    static char stateOf(qint64 pid)
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        return close >= 0 && close + 2 < line.size() ? line.at(close + 2) : char(0);
    }

    QTemporaryDir m_dir;
    ServiceProcess m_daemon;
    QString m_address;
    bool m_stopped = false;
};
