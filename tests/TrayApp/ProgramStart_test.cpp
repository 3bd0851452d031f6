// The two programs started as users start them: with their own options and Qt's on the command
// line, in a Plasma session whose kdeglobals Qt must not read, and a second time from a console
// that has no display.
#include "ProgramRun.h"

#include "Core/AppVersion.h"
#include "MenuBar/SingleInstance.h"
#include "Platform/TerminationSignals.h"
#include "support/BusRelay.h"
#include "support/DroppingTcpListener.h"
#include "support/Eventually.h"
#include "support/PlasmaThemeFiles.h"
#include "support/PrivateBus.h"
#include "support/PrivateDisplay.h"
#include "support/ScriptedListener.h"
#include "support/TempHome.h"

#include "SessionBusProbe.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace {

const QString kMain = QStringLiteral(MORROWDIAL_PROGRAM);
const QString kWidgets = QStringLiteral(MORROWDIAL_WIDGETS_PROGRAM);

void withoutDisplay(QProcessEnvironment& env)
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
}

// Whether the program has come up: its event loop answers, the main program's on its bus and the
// widget program's on its instance socket.
bool hasStarted(ProgramRun& run, const QString& program)
{
    return eventually([&] {
        if (run.process().state() == QProcess::NotRunning)
            return true;
        return program == kMain ? run.answersFromItsEventLoop() : run.widgetsAnswerFromTheirEventLoop();
    }, 60000, 100) && run.process().state() == QProcess::Running;
}

// The lines of standard error that say something.
QList<QByteArray> linesOf(const QByteArray& said)
{
    QList<QByteArray> lines = said.split('\n');
    lines.removeAll(QByteArray());
    return lines;
}

} // namespace

// Each program answers its own -h (also as -?), --help, --help-all, -v and --version at once and
// without a display (over ssh, from a console: each manual page lists them); Qt's own options, a single dash
// and a word, are Qt's, and the program starts with them.
TEST(ProgramOptions, OwnOptionsAnswerAndQtOptionsStartTheProgram)
{
    const QString version = AppVersion::marketingVersion();
    const struct {
        QString program;
        QStringList arguments;
        // What standard output says when the program answers; nothing when it starts.
        std::optional<QString> answer;
    } cases[] = {
        {kMain, {"-h"}, QStringLiteral("-h, --help")},
        {kMain, {"-?"}, QStringLiteral("-h, --help")},
        {kMain, {"--help"}, QStringLiteral("-v, --version")},
        {kMain, {"--help-all"}, QStringLiteral("--help-all")},
        {kMain, {"-v"}, QStringLiteral("Morrowdial ") + version},
        {kMain, {"--version"}, QStringLiteral("Morrowdial ") + version},
        {kMain, {"-reverse"}, std::nullopt},
        {kMain, {"-visual", "TrueColor"}, std::nullopt},
        {kMain, {"-stylesheet", "x.qss"}, std::nullopt},
        {kMain, {"-platformtheme", "gtk3"}, std::nullopt},
        {kWidgets, {"-h"}, QStringLiteral("--render <KIND>")},
        {kWidgets, {"-?"}, QStringLiteral("--render <KIND>")},
        {kWidgets, {"--help"}, QStringLiteral("--render <KIND>")},
        {kWidgets, {"--help-all"}, QStringLiteral("--help-all")},
        {kWidgets, {"-v"}, QStringLiteral("morrowdial-widgets ") + version},
        {kWidgets, {"--version"}, QStringLiteral("morrowdial-widgets ") + version},
        {kWidgets, {"-reverse"}, std::nullopt},
        {kWidgets, {"-visual"}, std::nullopt},
        {kWidgets, {"-stylesheet", "x.qss"}, std::nullopt},
        {kWidgets, {"-platformtheme", "gtk3"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((QFileInfo(c.program).fileName() + QLatin1Char(' ') + c.arguments.join(QLatin1Char(' '))).toStdString());
        TempHome home;
        if (c.answer) {
            ProgramRun run;
            withoutDisplay(run.environment());
            ASSERT_TRUE(run.start(c.program, c.arguments));
            ASSERT_TRUE(run.process().waitForFinished(30000)) << "it answers and ends";
            EXPECT_EQ(run.process().exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(run.process().exitCode(), 0) << run.said().constData();
            EXPECT_TRUE(QString::fromUtf8(run.process().readAllStandardOutput()).contains(*c.answer));
            continue;
        }
        PrivateBus bus;
        ASSERT_FALSE(bus.address().isEmpty()) << "no dbus-daemon";
        ProgramRun run(bus.address());
        ASSERT_TRUE(run.start(c.program, c.arguments));
        EXPECT_TRUE(hasStarted(run, c.program)) << "exit " << run.process().exitCode() << "\n"
                                                << run.process().readAllStandardOutput().constData() << run.said().constData();
        EXPECT_TRUE(run.process().readAllStandardOutput().isEmpty()) << "neither usage nor version";
        if (run.process().state() == QProcess::Running) {
            EXPECT_TRUE(run.terminate());
        }
    }
}

// In a KDE session (Plasma, or KDE 4 with its own folders) Qt's own KDE theme reads kdeglobals
// inside the application object's constructor, with a blocking open and whole: a FIFO there would hold the start for good (no bus
// name, so a second launch waits in vain), and a huge sparse file would be read into memory. Both
// programs keep Qt from such a file, say so, and start; a theme the user chose stays, unless it
// is the one that reads the file.
TEST(ProgramStart, AKdeSessionsUnsafeThemeFileDoesNotHoldTheStart)
{
    PrivateDisplay display;
    if (display.name().isEmpty())
        GTEST_SKIP() << "no Xvfb";
    for (const QString& program : {kMain, kWidgets}) {
        for (const plasma::ThemeFileCase& c : plasma::themeFileCases) {
            SCOPED_TRACE((QFileInfo(program).fileName() + QLatin1Char(' ') + QString::fromLatin1(c.name)).toStdString());
            TempHome home;
            QTemporaryDir system;
            QTemporaryDir kdeHome;
            const plasma::SessionFolders folders{home.home(), home.configHome(), system.path(), kdeHome.path()};
            c.make(folders);
            PrivateBus bus;
            ASSERT_FALSE(bus.address().isEmpty()) << "no dbus-daemon";
            ProgramRun run(bus.address());
            run.useDisplay(display.name());
            plasma::enterSession(run.environment(), folders, c);
            ASSERT_TRUE(run.start(program));
            // A start that hangs makes the later cases moot.
            ASSERT_TRUE(hasStarted(run, program)) << "the start did not finish\n" << run.said().constData();
            EXPECT_EQ(run.said().contains("kdeglobals"), c.unsafe) << run.said().constData();
            EXPECT_TRUE(run.terminate());
            EXPECT_EQ(run.process().exitCode(), 0) << run.said().constData();
        }
    }
}

// Started again, with a display or from a console without one (over ssh, say), the program hands
// the start to the one running in the session, which shows its dashboard where it runs. An owner
// of the name that refuses the call at once, and one that never answers (a stopped program), end
// the launch alike: it waits for an owner a few seconds at most, says so in one sentence and ends
// with status 1; without a display and with none running, it says why. Never an abort, and
// nothing from Qt besides.
TEST(SecondLaunch, HandsOverOrSaysWhyInOneSentence)
{
    enum class First { running, none, unresponsive, stopped };
    const struct {
        const char* name;
        const char* display; // DISPLAY, or nothing when null; "offscreen" for Qt's offscreen screen
        First first;
    } cases[] = {
        {"no display, the program running", nullptr, First::running},
        {"a display that cannot be reached, the program running", ":97", First::running},
        {"no display, none running", nullptr, First::none},
        {"no display, an owner of the name that does not answer", nullptr, First::unresponsive},
        {"no display, the program running but stopped", nullptr, First::stopped},
        {"a display, the program running", "offscreen", First::running},
        {"a display, an owner of the name that does not answer", "offscreen", First::unresponsive},
        {"a display, the program running but stopped", "offscreen", First::stopped},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        PrivateBus bus;
        ASSERT_FALSE(bus.address().isEmpty()) << "no dbus-daemon";
        const QString firstName = QStringLiteral("first");
        std::optional<SingleInstance> first;
        std::optional<QSignalSpy> reopened;
        std::optional<ProgramRun> stopped;
        if (c.first == First::running) {
            first.emplace(QDBusConnection::connectToBus(bus.address(), firstName));
            ASSERT_EQ(first->claim(), SingleInstance::Role::primary);
            reopened.emplace(&*first, &SingleInstance::reopenRequested);
        } else if (c.first == First::unresponsive) {
            QDBusConnection squatter = QDBusConnection::connectToBus(bus.address(), firstName);
            ASSERT_TRUE(squatter.registerService(SingleInstance::serviceName));
        } else if (c.first == First::stopped) {
            stopped.emplace(bus.address());
            ASSERT_TRUE(stopped->start());
            ASSERT_TRUE(hasStarted(*stopped, kMain)) << "the first program owns the name\n" << stopped->said().constData();
            ASSERT_EQ(::kill(pid_t(stopped->process().processId()), SIGSTOP), 0);
        }

        ProgramRun second(bus.address());
        const bool offscreen = c.display && QByteArray(c.display) == "offscreen";
        if (!offscreen)
            withoutDisplay(second.environment());
        if (c.display && !offscreen)
            second.setEnv(QStringLiteral("DISPLAY"), QString::fromLatin1(c.display));
        ASSERT_TRUE(second.start());
        // The first answers from this test's event loop. The bound is only for a launch that never
        // ends: a sanitizer build of the program on a busy machine takes tens of seconds to start
        // and end.
        EXPECT_TRUE(eventually([&] { return second.process().state() == QProcess::NotRunning; }, 300000, 20))
            << "the second launch has not ended\n" << second.said().constData();
        EXPECT_EQ(second.process().exitStatus(), QProcess::NormalExit) << second.said().constData();
        if (c.first == First::running) {
            EXPECT_EQ(second.process().exitCode(), 0) << second.said().constData();
            EXPECT_EQ(reopened->size(), 1) << "the running program was asked for its dashboard";
        } else {
            EXPECT_EQ(second.process().exitCode(), 1) << second.said().constData();
            const QList<QByteArray> lines = linesOf(second.said());
            EXPECT_EQ(lines.size(), 1) << "one sentence and nothing else:\n" << second.said().constData();
            EXPECT_TRUE(lines.value(0).startsWith("Morrowdial: ")) << second.said().constData();
            EXPECT_EQ(second.said().contains("display"), !offscreen) << "it says why:\n" << second.said().constData();
            EXPECT_EQ(second.said().contains("did not answer"), c.first != First::none) << second.said().constData();
        }
        if (stopped) {
            ASSERT_EQ(::kill(pid_t(stopped->process().processId()), SIGCONT), 0);
            EXPECT_TRUE(stopped->terminate());
        }
        reopened.reset();
        first.reset();
        QDBusConnection::disconnectFromBus(firstName);
    }
}

// A session bus that does not answer (its daemon stopped: it still takes connections, which the
// kernel queues) before a first launch, or after the first program came up and before a second:
// the start says so within its bound, never waiting on the bus for good. With a display it runs
// without the bus, so that a later start does not find it, and says whether one runs already;
// without one it ends with status 1. A program whose bus stopped under it still quits as it
// should.
TEST(ProgramStart, ASessionBusThatDoesNotAnswerIsSaidAndNotWaitedFor)
{
    const struct {
        const char* name;
        bool firstRunning; // the bus stops under a first program, which came up on it
        bool display;
    } cases[] = {
        {"stopped before a first launch", false, true},
        {"stopped before a launch without a display", false, false},
        {"stopped under a running program, a second launch", true, true},
        {"stopped under a running program, a second launch without a display", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        PrivateBus bus;
        ASSERT_FALSE(bus.address().isEmpty()) << "no dbus-daemon";
        std::optional<ProgramRun> first;
        if (c.firstRunning) {
            first.emplace(bus.address());
            ASSERT_TRUE(first->start());
            ASSERT_TRUE(hasStarted(*first, kMain)) << "the first program owns the name\n" << first->said().constData();
        }
        ASSERT_TRUE(bus.stop());

        ProgramRun run(bus.address());
        if (!c.display)
            withoutDisplay(run.environment());
        // The session's runtime folder, where the running one marks itself.
        if (first)
            run.setEnv(QStringLiteral("XDG_RUNTIME_DIR"), first->environment().value(QStringLiteral("XDG_RUNTIME_DIR")));
        ASSERT_TRUE(run.start());
        // The bound only ends a start that waits for good; the start's own bound is a few seconds.
        if (c.display) {
            EXPECT_TRUE(eventually([&] { return run.said().contains("did not answer") || run.process().state() != QProcess::Running; },
                                   300000, 50))
                << run.said().constData();
            EXPECT_EQ(run.process().state(), QProcess::Running) << "it runs without the bus\n" << run.said().constData();
            // What Qt's offscreen screen says later is not the start's.
            EXPECT_TRUE(run.said().startsWith("Morrowdial: the session bus (" + bus.address().toUtf8() + ") did not answer"))
                << run.said().constData();
            // The bus cannot say whether one runs already; the running one's mark in the runtime
            // folder can.
            EXPECT_EQ(run.said().contains("a Morrowdial is already running in this session"), c.firstRunning)
                << run.said().constData();
            EXPECT_TRUE(run.terminate()) << run.said().constData();
            EXPECT_EQ(run.process().exitCode(), 0) << run.said().constData();
        } else {
            EXPECT_TRUE(eventually([&] { return run.process().state() == QProcess::NotRunning; }, 300000, 50))
                << "the launch has not ended\n" << run.said().constData();
            EXPECT_EQ(run.process().exitCode(), 1) << run.said().constData();
            const QList<QByteArray> lines = linesOf(run.said());
            ASSERT_EQ(lines.size(), 1) << run.said().constData();
            EXPECT_TRUE(lines[0].startsWith("Morrowdial: no display to start on")) << run.said().constData();
            EXPECT_TRUE(lines[0].contains("the session bus (" + bus.address().toUtf8() + ") did not answer")) << run.said().constData();
        }
        if (first) {
            // Its quit asks nothing of the bus that it waits for.
            EXPECT_TRUE(first->terminate()) << first->said().constData();
            EXPECT_EQ(first->process().exitCode(), 0) << first->said().constData();
        }
    }
}

namespace {

using Peer = ScriptedListener::Peer;

// The socket of a bus the daemon says it listens on ("unix:path=…,guid=…").
QByteArray socketOf(const QString& address)
{
    return SessionBus::unixSockets(address, QString()).sockets.value(0);
}

// This machine's id, as dbus-launch reads it; empty without one.
QString machineId()
{
    for (const char* path : {"/var/lib/dbus/machine-id", "/etc/machine-id"}) {
        QFile file(QString::fromLatin1(path));
        if (file.open(QIODevice::ReadOnly)) {
            const QString id = QString::fromLatin1(file.readAll()).trimmed();
            if (!id.isEmpty())
                return id;
        }
    }
    return {};
}

// A listener whose only mechanism is one a program cannot prove its user by, and which then
// waits on the client's next word for good.
void offerNoExternal(Peer& peer)
{
    peer.line();
    peer.say("REJECTED ANONYMOUS\r\n");
}

} // namespace

// Whatever listens where the session bus's address points, a bus that answers too slowly to be
// used, one that stops answering once a client has registered, one that answers the start's
// first look and then freezes before the program's own connection is made, or freezes at any later
// use of the bus before the event loop runs (as a daemon stopped, frozen or swapped out in between
// does), one that takes no more connections, another user's bus, or no bus at all where one would
// have to be started: each program is past its bus within the start's bound, says that it runs
// without it, and runs so, Qt's own parts (the tray icon's check for a StatusNotifier host, the
// accessibility bridge) included: a quit right after ends through the program's own path, not by
// its watchdog. Never an abort. A bus stopped at a step of the start and let go on again serves
// the next launch, which starts on it.
TEST(ProgramStart, WhatIsNoUsableBusIsNotWaitedFor)
{
    PrivateDisplay display;
    if (display.name().isEmpty())
        GTEST_SKIP() << "no Xvfb";
    enum class Stand {
        listener,
        relayed,
        // No address, and no bus in the runtime folder: the bus library would start a bus for the
        // display (dbus-launch), which here never finishes.
        noAddress,
        anotherUsersBus,
        droppingTcp,
    };
    constexpr int inMain = 1;
    constexpr int inWidgets = 2;
    const struct {
        const char* name;
        Stand stand;
        ScriptedListener::Script script;
        BusRelay::Behaviour relay;
        // An entry the address names after the socket.
        const char* then;
        // Which programs are started.
        int programs;
        // What the program says of its bus, %1 its address.
        const char* why = "the session bus (%1) did not answer";
        // Whether the relay stops the bus's daemon at a step of the start (relay.stopAtClient or
        // relay.stopAtCall); it is let go on afterwards.
        bool stopsTheBus = false;
    } cases[] = {
        {"a bus's first answer, then nothing", Stand::listener, answerOnceAsABus, {}, "", inMain | inWidgets},
        {"a bus's authentication, then no answer to the first call", Stand::listener,
         [](Peer& peer) { answerAuthenticationAsABus(peer); },
         {}, "", inMain | inWidgets},
        {"bytes that make no line", Stand::listener,
         [](Peer& peer) { peer.say(QByteArray::fromHex("160301020001000001fc0303a5c1e07b9d")); }, {}, "", inMain | inWidgets},
        {"one byte and silence", Stand::listener, [](Peer& peer) { peer.say("R"); }, {}, "", inMain | inWidgets},
        {"a line with no end", Stand::listener, [](Peer& peer) { peer.say("REJECTED EXTERNAL"); }, {}, "", inMain | inWidgets},
        {"a line no bus says", Stand::listener, [](Peer& peer) { peer.say("SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n"); }, {}, "",
         inMain | inWidgets, "the session bus (%1) did not answer as a bus does"},
        {"a socket that never answers, a TCP entry after it", Stand::listener, [](Peer&) {}, {}, ";tcp:host=127.0.0.1,port=9",
         inMain | inWidgets},
        {"a bus, through a relay that passes 20 bytes a second", Stand::relayed, {}, {std::chrono::milliseconds(50)}, "",
         inMain | inWidgets},
        {"a bus, through a relay that passes nothing after each client's first call", Stand::relayed, {}, {{}, true}, "",
         inMain | inWidgets},
        {"a bus that answers the first connection whole, then is deaf to the next", Stand::relayed, {},
         {.laterClients = [](Peer&) {}}, "", inMain | inWidgets},
        {"a bus that answers the first connection whole, then authenticates the next and never answers its first call",
         Stand::relayed, {}, {.laterClients = [](Peer& peer) { answerAuthenticationAsABus(peer); }}, "", inMain | inWidgets},
        {"a bus that answers the first connection whole, then offers the next no EXTERNAL", Stand::relayed, {},
         {.laterClients = offerNoExternal}, "", inMain | inWidgets},
        {"a listener that offers no EXTERNAL", Stand::listener, offerNoExternal, {}, "", inMain | inWidgets,
         "the session bus (%1) refused this user"},
        {"a bus that answers two connections whole, then is deaf to the third", Stand::relayed, {},
         {.laterClients = [](Peer&) {}, .wholeClients = 2}, "", inMain | inWidgets},
        {"a bus stopped when the third connection comes", Stand::relayed, {}, {.stopAtClient = 3}, "", inMain | inWidgets,
         "the session bus (%1) did not answer", true},
        {"a bus stopped at the first GetNameOwner", Stand::relayed, {}, {.stopAtCall = "GetNameOwner"}, "", inMain,
         "the session bus (%1) did not answer", true},
        {"a bus stopped at the first NameHasOwner", Stand::relayed, {}, {.stopAtCall = "NameHasOwner"}, "", inMain | inWidgets,
         "the session bus (%1) did not answer", true},
        {"a bus that takes the first connection, then none: its queue full", Stand::relayed, {}, {.takesOnly = 1}, "",
         inMain | inWidgets},
        {"a bus that takes two connections, then none: its queue full", Stand::relayed, {}, {.takesOnly = 2}, "",
         inMain | inWidgets},
        {"no bus, and a bus started for the display that never finishes", Stand::noAddress, {}, {}, "", inMain | inWidgets,
         "there is no session bus"},
        {"another user's bus", Stand::anotherUsersBus, {}, {}, "", inMain | inWidgets, "the session bus (%1) refused this user"},
        {"a TCP listener that drops connection attempts", Stand::droppingTcp, {}, {}, "", inMain | inWidgets},
    };
    for (const auto& c : cases) {
        for (const QString& program : {kMain, kWidgets}) {
            if (!(c.programs & (program == kMain ? inMain : inWidgets)))
                continue;
            SCOPED_TRACE((QFileInfo(program).fileName() + QLatin1Char(' ') + QString::fromLatin1(c.name)).toStdString());
            TempHome home;
            QTemporaryDir sockets;
            const QString path = sockets.filePath(QStringLiteral("bus"));
            std::optional<PrivateBus> bus;
            std::optional<BusRelay> relay;
            std::optional<ScriptedListener> listener;
            std::optional<DroppingTcpListener> tcp;
            QString address;
            if (c.stand == Stand::relayed) {
                bus.emplace();
                ASSERT_FALSE(bus->address().isEmpty()) << "no dbus-daemon";
                BusRelay::Behaviour behaviour = c.relay;
                if (c.stopsTheBus)
                    behaviour.stopBus = bus->stopper();
                relay.emplace(socketOf(bus->address()), path, behaviour);
                ASSERT_TRUE(relay->isListening());
                address = relay->address();
            } else if (c.stand == Stand::listener) {
                listener.emplace(path, c.script);
                ASSERT_TRUE(listener->isListening());
                address = listener->address();
            } else if (c.stand == Stand::anotherUsersBus) {
                bus.emplace(PrivateBus::anotherUsersConfiguration);
                ASSERT_FALSE(bus->address().isEmpty()) << "no dbus-daemon";
                address = bus->address();
            } else if (c.stand == Stand::droppingTcp) {
                tcp.emplace();
                ASSERT_TRUE(tcp->isListening());
                address = tcp->address();
            }
            if (!address.isEmpty())
                address += QString::fromLatin1(c.then);

            ProgramRun run(address);
            run.useDisplay(display.name());
            if (c.stand == Stand::noAddress) {
                run.environment().remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
                // Where dbus-launch saves the address of the bus it started for the display: a FIFO
                // nothing reads, so that it would never finish.
                const QString machine = machineId();
                ASSERT_FALSE(machine.isEmpty()) << "no machine id";
                const QString saved = home.home() + QStringLiteral("/.dbus/session-bus");
                ASSERT_TRUE(QDir().mkpath(saved));
                const QString display = run.environment().value(QStringLiteral("DISPLAY")).section(QLatin1Char(':'), 1).section(QLatin1Char('.'), 0, 0);
                const QByteArray fifo = QFile::encodeName(saved + QLatin1Char('/') + machine + QLatin1Char('-') + display);
                ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
            }
            QElapsedTimer started;
            started.start();
            ASSERT_TRUE(run.start(program));
            const QByteArray name = program == kMain ? "Morrowdial: " : "morrowdial-widgets: ";
            // The limit only ends a start that waits for good.
            EXPECT_TRUE(eventually([&] { return run.said().contains("running") || run.process().state() != QProcess::Running; },
                                   300000, 50))
                << run.said().constData();
            const qint64 past = started.elapsed();
            ASSERT_EQ(run.process().state(), QProcess::Running) << "it runs without the bus\n" << run.said().constData();
            EXPECT_TRUE(run.said().startsWith(name + QString::fromLatin1(c.why).arg(address).toUtf8() + "; running without it"))
                << run.said().constData();
            // The start's own bound, and a margin for a sanitizer build on a machine busy with other
            // work, well short of libdbus's own 25 s wait for an answer.
            EXPECT_LT(past, (SessionBus::startBound + std::chrono::seconds(15)).count()) << run.said().constData();
            if (c.stopsTheBus) {
                bus->resume();
                ProgramRun next(address);
                next.useDisplay(display.name());
                ASSERT_TRUE(next.start(program));
                const bool runs = hasStarted(next, program);
                EXPECT_FALSE(next.said().contains("did not answer")) << next.said().constData();
                if (runs) {
                    EXPECT_TRUE(next.terminate()) << next.said().constData();
                }
                EXPECT_EQ(next.process().exitStatus(), QProcess::NormalExit) << next.said().constData();
                EXPECT_EQ(next.process().exitCode(), 0) << "it ran, or handed over\n" << next.said().constData();
            }
            EXPECT_TRUE(run.terminate()) << run.said().constData();
            EXPECT_EQ(run.process().exitStatus(), QProcess::NormalExit) << run.said().constData();
            EXPECT_EQ(run.process().exitCode(), 0) << run.said().constData();
            EXPECT_FALSE(run.said().contains(QByteArray(TerminationSignals::watchdogLine).trimmed())) << run.said().constData();
        }
    }
}

// A bus that holds its answers a while during the start's claim and then recovers (swapped out, or
// stopped and let go on): the start gives up on the claim within its bound and runs without the
// bus, as it says. The claim it gave up on goes with it: a later launch on the recovered bus finds
// the name free and starts, or finds a program that answers and hands over; it never finds a name
// that nobody answers for.
TEST(SecondLaunch, AClaimGivenUpOnLeavesNoNameBehind)
{
    TempHome home;
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "no dbus-daemon";
    QTemporaryDir sockets;
    BusRelay relay(socketOf(bus.address()), sockets.filePath(QStringLiteral("bus")), {.stallOnce = std::chrono::seconds(10)});
    ASSERT_TRUE(relay.isListening());

    ProgramRun first(relay.address());
    ASSERT_TRUE(first.start());
    // The limit only ends a start that waits for good.
    EXPECT_TRUE(eventually([&] { return first.said().contains("running") || first.process().state() != QProcess::Running; },
                           300000, 50))
        << first.said().constData();
    ASSERT_EQ(first.process().state(), QProcess::Running) << first.said().constData();
    EXPECT_TRUE(first.said().contains("did not answer; running without it, so a later start will not find this one"))
        << first.said().constData();
    ASSERT_TRUE(eventually([&] { return relay.hasRecovered(); }, 60000)) << "the bus answers again";

    ProgramRun second(relay.address());
    second.setEnv(QStringLiteral("XDG_RUNTIME_DIR"), first.environment().value(QStringLiteral("XDG_RUNTIME_DIR")));
    ASSERT_TRUE(second.start());
    const bool runs = hasStarted(second, kMain);
    EXPECT_FALSE(second.said().contains("did not answer")) << second.said().constData();
    if (runs) {
        EXPECT_TRUE(second.terminate()) << second.said().constData();
    }
    EXPECT_EQ(second.process().exitStatus(), QProcess::NormalExit) << second.said().constData();
    EXPECT_EQ(second.process().exitCode(), 0) << "it ran, or handed over\n" << second.said().constData();
    EXPECT_TRUE(first.terminate()) << first.said().constData();
    EXPECT_EQ(first.process().exitCode(), 0) << first.said().constData();
}

// Started under an open-file limit lower than it needs, the program raises its soft limit as far
// as it needs and no further, since everything it starts (dbus-launch, a bus daemon it autolaunches
// and which outlives it, the desktop's tools) inherits it; a session that gives more keeps what it
// gave, and the hard limit is left as it was. Where even the hard limit is too low, it says so in
// one line and ends before Qt starts, rather than aborting later with the run's screen time lost.
// At the number it names it runs and quits cleanly.
TEST(ProgramStart, BelowTheOpenFilesItNeedsItRaisesTheLimitOrSaysSo)
{
    PrivateDisplay display;
    if (display.name().isEmpty())
        GTEST_SKIP() << "no Xvfb";
    const auto limitedTo = [](rlim_t soft, rlim_t hard) {
        return [soft, hard] {
            const rlimit limit{soft, hard};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        };
    };
    // The number the program names when refused, for the rows that start at it or run at it.
    rlim_t named = 0;
    constexpr rlim_t refused = 0;
    constexpr rlim_t atTheNamed = 1;
    const struct {
        const char* name;
        rlim_t soft; // 0: the number the program named
        rlim_t hard; // 0: the number the program named
        rlim_t runsAt;
    } cases[] = {
        {"soft and hard 32", 32, 32, refused},
        {"soft 32, hard 4096", 32, 4096, atTheNamed},
        {"soft and hard at the number it names", 0, 0, atTheNamed},
        {"soft at the number it names, hard 4096", 0, 4096, atTheNamed},
        {"soft above what it needs", 200, 4096, 200},
        {"soft at the hard limit", 4096, 4096, 4096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        PrivateBus bus;
        ASSERT_FALSE(bus.address().isEmpty()) << "no dbus-daemon";
        ProgramRun run(bus.address());
        run.useDisplay(display.name());
        const rlim_t soft = c.soft ? c.soft : named;
        const rlim_t hard = c.hard ? c.hard : named;
        ASSERT_GT(soft, 0U) << "the number it needs was named";
        run.process().setChildProcessModifier(limitedTo(soft, hard));
        ASSERT_TRUE(run.start());
        if (c.runsAt == refused) {
            EXPECT_TRUE(eventually([&] { return run.process().state() == QProcess::NotRunning; }, 300000, 50))
                << run.said().constData();
            EXPECT_EQ(run.process().exitStatus(), QProcess::NormalExit) << run.said().constData();
            EXPECT_EQ(run.process().exitCode(), 1) << run.said().constData();
            const QList<QByteArray> lines = linesOf(run.said());
            ASSERT_EQ(lines.size(), 1) << run.said().constData();
            EXPECT_TRUE(lines[0].startsWith("Morrowdial: this session lets a program open 32 files at once")) << run.said().constData();
            const qsizetype needs = lines[0].indexOf("needs ");
            ASSERT_GE(needs, 0) << run.said().constData();
            named = lines[0].mid(needs + 6).split(';').value(0).toULongLong();
            EXPECT_GT(named, 32U) << run.said().constData();
            EXPECT_LT(named, 200U) << run.said().constData();
            continue;
        }
        EXPECT_TRUE(hasStarted(run, kMain)) << run.said().constData();
        ASSERT_EQ(run.process().state(), QProcess::Running) << run.said().constData();
        rlimit inForce{};
        ASSERT_EQ(::prlimit(pid_t(run.process().processId()), RLIMIT_NOFILE, nullptr, &inForce), 0);
        EXPECT_EQ(inForce.rlim_cur, c.runsAt == atTheNamed ? named : c.runsAt) << "raised as far as it needs, no further";
        EXPECT_EQ(inForce.rlim_max, hard);
        EXPECT_TRUE(run.terminate()) << run.said().constData();
        EXPECT_EQ(run.process().exitStatus(), QProcess::NormalExit) << run.said().constData();
        EXPECT_EQ(run.process().exitCode(), 0) << run.said().constData();
        EXPECT_FALSE(run.said().contains("Too many open files")) << run.said().constData();
    }
}
