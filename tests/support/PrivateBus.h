#pragma once

#include "Eventually.h"
#include "ServiceProcess.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include <sys/types.h>

// A D-Bus daemon of the test's own, standing in for the system bus. The shared stand-in bus is
// used by tests running in parallel, and a well-known name such as NetworkManager's can have only
// one owner there. Like the test command's buses it starts no service installed on the host.
class PrivateBus {
public:
    // The configuration the test command's buses have.
    static inline const QString testConfiguration = QStringLiteral(MORROWDIAL_SOURCE_DIR "/tests/support/test-bus.conf");
    // A bus of another user's, as a session that kept another user's address (after su or sudo)
    // finds it: the daemon lets this user authenticate, then closes the connection of a user it
    // does not let in.
    static inline const QString anotherUsersConfiguration =
        QStringLiteral(MORROWDIAL_SOURCE_DIR "/tests/support/another-users-bus.conf");

    // What name the daemon binds its socket to.
    enum class Binding {
        // A file's path: "<folder>/bus".
        path,
        // The same file, named relative to the daemon's own folder ("bus"), which clients elsewhere
        // reach by its whole path.
        relativePath,
        // A name in the abstract namespace.
        abstractName,
    };

    explicit PrivateBus(const QString& configuration = testConfiguration, Binding binding = Binding::path)
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty() || !m_dir.isValid())
            return;
        QString listen = QStringLiteral("unix:path=") + m_dir.path() + QStringLiteral("/bus");
        if (binding == Binding::relativePath) {
            m_daemon.setWorkingDirectory(m_dir.path());
            listen = QStringLiteral("unix:path=bus");
        } else if (binding == Binding::abstractName) {
            listen = QStringLiteral("unix:abstract=") + m_dir.path() + QStringLiteral("/bus");
        }
        m_address = m_daemon.start(QStringLiteral("dbus-daemon"),
                                   {QStringLiteral("--config-file=") + configuration,
                                    QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                                    QStringLiteral("--address=") + listen, QStringLiteral("--print-address=1")},
                                   60000);
        // The daemon says where it listens as it bound it; a client elsewhere names the whole path.
        if (binding == Binding::relativePath && !m_address.isEmpty())
            m_address.replace(QStringLiteral("unix:path=bus"), QStringLiteral("unix:path=") + m_dir.path() + QStringLiteral("/bus"));
    }

    ~PrivateBus() { resume(); }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Empty when no daemon could be started.
    QString address() const { return m_address; }
    // The folder the daemon's socket is in.
    QString folder() const { return m_dir.path(); }
    // The daemon's process id; 0 when it is not running.
    qint64 processId() const { return m_daemon.processId(); }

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
    // The same stop, for a thread of the test that runs no event loop (a relay that stops the bus
    // at a step of a client's talk). Returns once the daemon is stopped.
    std::function<void()> stopper()
    {
        return [this, pid = m_daemon.processId()] {
            if (pid <= 0 || ::kill(pid_t(pid), SIGSTOP) != 0)
                return;
            m_stopped = true;
            for (int waited = 0; stateOf(pid) != 'T' && waited < 60000; waited += 5)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        };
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
    std::atomic<bool> m_stopped{false};
};
