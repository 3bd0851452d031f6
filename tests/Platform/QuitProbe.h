#pragma once

#include "support/Eventually.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <csignal>
#include <functional>

#include <sys/types.h>

// tests/programs/quit_probe, started for one test and ended with it.
class QuitProbe {
public:
    // `beforeExec`: run in the child before it becomes the probe (a limit to start with, say).
    explicit QuitProbe(const QStringList& arguments, const std::function<void()>& beforeExec = {})
    {
        if (beforeExec)
            m_process.setChildProcessModifier(beforeExec);
        m_process.start(QStringLiteral(MORROWDIAL_QUIT_PROBE), arguments);
    }
    ~QuitProbe()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    QuitProbe(const QuitProbe&) = delete;
    QuitProbe& operator=(const QuitProbe&) = delete;

    QProcess& process() { return m_process; }
    // 0 once it has ended.
    pid_t pid() const { return pid_t(m_process.processId()); }
    // Sends `signal` while it runs; never to a process group, as kill(0) would.
    bool send(int signal)
    {
        const pid_t running = pid();
        return running > 0 && ::kill(running, signal) == 0;
    }

    // Standard output and error so far.
    QByteArray said()
    {
        m_said += m_process.readAllStandardOutput();
        return m_said;
    }
    QByteArray complained()
    {
        m_complained += m_process.readAllStandardError();
        return m_complained;
    }
    // Whether it says `line` (standard output) within the test's generous bound.
    bool says(const QByteArray& line) { return eventually([&] { return said().split('\n').contains(line); }); }
    // Its child process once there is one (the watcher of --detach), 0 when none came.
    pid_t child() { return childOf(pid()); }
    // The first child process of `parent` once there is one, 0 when none came.
    static pid_t childOf(pid_t parent)
    {
        pid_t found = 0;
        eventually([&] {
            QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(parent));
            if (children.open(QIODevice::ReadOnly))
                found = pid_t(children.readAll().trimmed().split(' ').value(0).toLongLong());
            return found > 0;
        });
        return found;
    }
    // Waits for the end, bounded by the test's generous limit; true when it ended.
    bool ended() { return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(30000); }

private:
    QProcess m_process;
    QByteArray m_said;
    QByteArray m_complained;
};
