#include "support/ScriptedListener.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>
#include <sys/socket.h>

namespace {

// Ends only a run that hangs: a sanitizer build on a loaded machine takes minutes over what takes
// seconds alone, and the test command starts its servers first.
constexpr int hungMs = 900000;

// Tests of this program that start the real program and keep it running until it has reached its
// event loop, as the tests of its start and end do: on a system bus it asks logind for the session
// and a sleep delay lock, and NetworkManager for the connection.
const QString kProgramTests = QStringLiteral("ProgramEnd.AnotherProgramsLockOnASettingsFileLetsTheStartFinish");

// A socket where one of the host's buses would be. It notes every process that connects (by the
// socket's credentials) and hangs up on it, as a bus that refuses the caller would.
class WatchedBus {
public:
    explicit WatchedBus(const QString& path)
        : m_listener(path, [this](ScriptedListener::Peer& peer) {
            note(peer.fd());
            peer.hangUp();
        })
    {
        // Open to the users the test command runs its compositors as.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup
                                        | QFile::ReadOther | QFile::WriteOther);
    }

    bool isListening() const { return m_listener.isListening(); }
    QString address() const { return m_listener.address(); }

    // "pid command line" of each process that connected.
    QStringList callers() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_callers;
    }

private:
    void note(int fd)
    {
        ucred credentials{};
        socklen_t size = sizeof credentials;
        QString caller = QStringLiteral("?");
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0) {
            QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(credentials.pid));
            caller = QString::number(credentials.pid) + QLatin1Char(' ')
                + QString::fromLocal8Bit(commandLine.open(QIODevice::ReadOnly) ? commandLine.readAll().replace('\0', ' ').left(200)
                                                                               : QByteArray());
        }
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_callers.append(caller);
    }

    mutable std::mutex m_mutex;
    QStringList m_callers;
    // Last, so that it goes first, while what its connections write to is still there.
    ScriptedListener m_listener;
};

// The environment of a contributor's shell on a desktop: none of the variables the test command
// sets for the tests, and a session bus that is watched.
QProcessEnvironment desktopEnvironment(const WatchedBus& sessionBus)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& name : env.keys()) {
        if (name.startsWith(QLatin1String("MORROWDIAL_TEST_")))
            env.remove(name);
    }
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionBus.address());
    return env;
}

struct InnerRun {
    bool finished = false;
    int exitCode = -1;
    QByteArray output;
};

// The program tests run through the test command, `prefix` before it on the command line.
InnerRun runUnderTheTestCommand(const QProcessEnvironment& env, QStringList prefix = {})
{
    QStringList command = std::move(prefix);
    command << QStringLiteral("bash") << QStringLiteral(MORROWDIAL_SOURCE_DIR "/scripts/with-test-services.sh")
            << QCoreApplication::applicationFilePath() << QStringLiteral("--gtest_filter=") + kProgramTests;
    QProcess run;
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(command.takeFirst(), command);
    InnerRun result;
    result.finished = run.waitForFinished(hungMs);
    if (!result.finished) {
        // The test command stops the services it started on TERM.
        run.terminate();
        if (!run.waitForFinished(30000))
            run.kill();
    }
    result.exitCode = run.exitCode();
    result.output = run.readAll();
    return result;
}

void expectTheProgramTestsRanAndNothingReached(const InnerRun& run, const WatchedBus& systemBus, const WatchedBus& sessionBus)
{
    ASSERT_TRUE(run.finished) << run.output.constData();
    EXPECT_EQ(run.exitCode, 0) << run.output.constData();
    EXPECT_TRUE(run.output.contains("[  PASSED  ]")) << run.output.constData();
    EXPECT_FALSE(run.output.contains("[  SKIPPED ]")) << "nothing to watch: " << run.output.constData();
    EXPECT_EQ(systemBus.callers(), QStringList()) << "reached the host's system bus";
    EXPECT_EQ(sessionBus.callers(), QStringList()) << "reached the desktop's session bus";
}

} // namespace

// A desktop that names its system bus: under the test command, nothing the tests start reaches
// it. A test that wants a system bus names the test command's stand-in itself.
TEST(TestCommand, NoTestProcessReachesTheSystemBusTheDesktopNames)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    WatchedBus systemBus(dir.filePath(QStringLiteral("system_bus_socket")));
    WatchedBus sessionBus(dir.filePath(QStringLiteral("session_bus_socket")));
    ASSERT_TRUE(systemBus.isListening() && sessionBus.isListening());
    QProcessEnvironment env = desktopEnvironment(sessionBus);
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), systemBus.address());

    expectTheProgramTestsRanAndNothingReached(runUnderTheTestCommand(env), systemBus, sessionBus);
}

// Most desktops name no system bus, and clients (the compositors the test command starts among
// them) use the default socket. It is watched in a mount namespace of the test's own, where a
// folder of the test's own stands in /run/dbus: as root (CI) or through a user namespace (a
// contributor). Nothing the tests start connects there.
TEST(TestCommand, NoTestProcessReachesTheDefaultSystemBus)
{
    if (!QFileInfo(QStringLiteral("/run/dbus")).isDir())
        GTEST_SKIP() << "no /run/dbus to stand in for";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                                          | QFile::ReadOther | QFile::ExeOther);
    WatchedBus systemBus(dir.filePath(QStringLiteral("system_bus_socket")));
    WatchedBus sessionBus(dir.filePath(QStringLiteral("session_bus_socket")));
    ASSERT_TRUE(systemBus.isListening() && sessionBus.isListening());
    QProcessEnvironment env = desktopEnvironment(sessionBus);
    env.remove(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"));

    const QStringList bindOver{QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral(R"(mount --bind "$0" /run/dbus && exec "$@")"),
                               dir.path()};
    const QStringList unshares[] = {
        {QStringLiteral("unshare"), QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private")},
        {QStringLiteral("unshare"), QStringLiteral("--map-root-user"), QStringLiteral("--mount"), QStringLiteral("--propagation"),
         QStringLiteral("private")},
    };
    QStringList prefix;
    for (const QStringList& unshare : unshares) {
        QProcess probe;
        probe.start(unshare.constFirst(), unshare.mid(1) + bindOver + QStringList{QStringLiteral("true")});
        if (probe.waitForFinished(60000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0) {
            prefix = unshare + bindOver;
            break;
        }
    }
    if (prefix.isEmpty())
        GTEST_SKIP() << "this machine gives the test no mount namespace of its own";

    expectTheProgramTestsRanAndNothingReached(runUnderTheTestCommand(env, prefix), systemBus, sessionBus);
}
