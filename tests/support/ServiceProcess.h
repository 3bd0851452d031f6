#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// Asks a program to end, and ends it outright if it has not within `graceMs`.
inline void stopProcess(QProcess& process, int graceMs)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(graceMs))
        process.kill();
    process.waitForFinished(5000);
}

// A server a test starts for itself and stops when it goes: the first line the server prints
// (an address, a display number) says where to reach it.
class ServiceProcess {
public:
    ServiceProcess() = default;
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    ~ServiceProcess() { stopProcess(m_process, 5000); }

    // Where the server's standard error goes, when set before the start; else nowhere read.
    void setErrorFile(const QString& path) { m_process.setStandardErrorFile(path); }
    // The folder the server runs in, when set before the start; else the test's.
    void setWorkingDirectory(const QString& path) { m_process.setWorkingDirectory(path); }

    // Starts the program and returns its first line of output, trimmed; empty when it did not
    // start or printed nothing within `lineWaitMs`. The wait ends as soon as the line comes: give a
    // bound that only a server that never comes up reaches, even on a busy machine.
    QString start(const QString& program, const QStringList& arguments, int lineWaitMs)
    {
        m_process.start(program, arguments);
        if (!m_process.waitForStarted(5000))
            return {};
        while (!m_process.canReadLine() && m_process.waitForReadyRead(lineWaitMs)) {
        }
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }

    // The server's process id; 0 when it is not running.
    qint64 processId() const { return m_process.processId(); }

private:
    QProcess m_process;
};
