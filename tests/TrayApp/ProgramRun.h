#pragma once

// One of the two programs started as a user starts it, for one test.

#include "MenuBar/SingleInstance.h"
#include "support/ProgramLeakCheck.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

// The program alone and offscreen, on a session bus of its own (or, given none, one that leads
// nowhere), so that it neither hands over to another test's instance nor starts a bus itself.
class ProgramRun {
public:
    explicit ProgramRun(const QString& busAddress = {})
        : m_busAddress(busAddress)
    {
        QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                     busAddress.isEmpty() ? QStringLiteral("unix:path=") + m_runtime.path() + QStringLiteral("/no-bus") : busAddress);
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        suppressLibraryLeaks(m_env);
    }
    ~ProgramRun()
    {
        if (m_program.state() != QProcess::NotRunning) {
            m_program.kill();
            m_program.waitForFinished(10000);
        }
    }
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    QString runtimePath(const QString& name) const { return m_runtime.filePath(name); }
    void setEnv(const QString& name, const QString& value) { m_env.insert(name, value); }
    QProcessEnvironment& environment() { return m_env; }
    // On the X server `display` (":N") instead of offscreen.
    void useDisplay(const QString& display)
    {
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_env.insert(QStringLiteral("DISPLAY"), display);
    }

    bool start(const QString& program = QStringLiteral(MORROWDIAL_PROGRAM), const QStringList& arguments = {})
    {
        m_program.setProcessEnvironment(m_env);
        m_program.start(program, arguments);
        return m_program.waitForStarted(20000);
    }

    // Standard error so far, as it comes.
    QByteArray said()
    {
        m_said += m_program.readAllStandardError();
        return m_said;
    }

    // Whether the program answers a call on its bus, which its event loop does once the start
    // has finished: as a second launch asks the first to show its dashboard.
    bool answersFromItsEventLoop()
    {
        const QString name = QStringLiteral("probe");
        bool answered = false;
        {
            QDBusConnection bus = QDBusConnection::connectToBus(m_busAddress, name);
            const QDBusMessage call = QDBusMessage::createMethodCall(SingleInstance::serviceName, SingleInstance::objectPath,
                                                                     SingleInstance::interfaceName, QStringLiteral("ShowDashboard"));
            answered = bus.call(call, QDBus::Block, 2000).type() == QDBusMessage::ReplyMessage;
        }
        QDBusConnection::disconnectFromBus(name);
        return answered;
    }

    // The same for the widget program: its instance socket closes a connection once it has read a
    // line, which only the running loop does.
    bool widgetsAnswerFromTheirEventLoop()
    {
        QLocalSocket socket;
        socket.connectToServer(m_runtime.filePath(QStringLiteral("morrowdial-widgets.socket")));
        if (!socket.waitForConnected(1000))
            return false;
        socket.write("\n");
        socket.waitForBytesWritten(1000);
        return socket.state() == QLocalSocket::UnconnectedState || socket.waitForDisconnected(1000);
    }

    // SIGTERM, then a generous wait for the end.
    bool terminate()
    {
        m_program.terminate();
        return m_program.waitForFinished(30000);
    }

    QProcess& process() { return m_program; }

private:
    QString m_busAddress;
    QTemporaryDir m_runtime;
    QProcessEnvironment m_env;
    QProcess m_program;
    QByteArray m_said;
};
