#pragma once

#include "support/ServiceProcess.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

// A PulseAudio server of the test's own, with two null sinks, that the test can stop, freeze and
// start again without touching the shared one other tests use.
class PrivatePulseServer {
public:
    // `options` go to the server's command line before the modules (say "--disable-shm=yes").
    explicit PrivatePulseServer(QStringList options = {}) : m_options(std::move(options)) { m_dir.setAutoRemove(true); }
    ~PrivatePulseServer() { stop(); }

    static bool available() { return !QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty(); }

    QString address() const { return QStringLiteral("unix:") + socketPath(); }

    bool start()
    {
        stop();
        QDir().mkpath(m_dir.path() + QStringLiteral("/runtime"));
        QFile::setPermissions(m_dir.path() + QStringLiteral("/runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile::remove(socketPath());
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path() + QStringLiteral("/runtime"));
        env.insert(QStringLiteral("HOME"), m_dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.path() + QStringLiteral("/config"));
        env.remove(QStringLiteral("PULSE_SERVER"));
        // The shared server holds the session bus name; this one stays off the bus.
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.remove(QStringLiteral("DISPLAY"));
        m_process.setProcessEnvironment(env);
        m_process.setProgram(QStringLiteral("pulseaudio"));
        m_process.setArguments(QStringList{QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                                QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                                QStringLiteral("--log-target=file:") + m_dir.path() + QStringLiteral("/pulse.log")}
                               + m_options
                               + QStringList{QStringLiteral("-L"),
                                QStringLiteral("module-null-sink sink_name=sinkA sink_properties=device.description=SinkA"),
                                QStringLiteral("-L"),
                                QStringLiteral("module-null-sink sink_name=sinkB sink_properties=device.description=SinkB"),
                                // Last, so that the socket appears only once the sinks exist.
                                QStringLiteral("-L"),
                                QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socketPath()});
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start();
        if (!m_process.waitForStarted(5000))
            return false;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000) {
            if (QFileInfo(socketPath()).exists())
                return true;
            if (m_process.state() != QProcess::Running)
                return false;
            QThread::msleep(20);
        }
        return false;
    }

    QString log() const { QFile f(m_dir.path() + QStringLiteral("/pulse.log")); f.open(QIODevice::ReadOnly); return QString::fromUtf8(f.readAll()); }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_process.processId()), SIGCONT);
        stopProcess(m_process, 5000);
    }

    void freeze() { ::kill(pid_t(m_process.processId()), SIGSTOP); }
    void thaw() { ::kill(pid_t(m_process.processId()), SIGCONT); }

private:
    QString socketPath() const { return m_dir.path() + QStringLiteral("/native"); }

    QStringList m_options;
    QTemporaryDir m_dir;
    QProcess m_process;
};
