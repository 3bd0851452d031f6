#include "Core/AppVersion.h"
#include "Core/UserDefaults.h"
#include "Store/MonitorStore.h"
#include "MorrowdialApp.h"
#include "MenuBar/LaunchAtLogin.h"
#include "MenuBar/MenuBarPopoverView.h"
#include "MenuBar/SingleInstance.h"
#include "Platform/GuiDisplay.h"
#include "Platform/TerminationSignals.h"
#include "QuickStatus/QuickStatusMonitor.h"
#include "UI/InterfaceLocale.h"

#include "ProgramStart.h"
#include "SessionBusProbe.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDBusConnection>
#include <QDeadlineTimer>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

namespace {

// --help and --version are answered before the application object, which aborts without a
// display (over ssh, say). Only the program's own words are: Qt's options (-reverse,
// -platformtheme gtk3…) are left to the application object, and the program takes no other
// options of its own.
void answerInformationRequests(int& argc, char** argv)
{
    const std::optional<QString> request = ProgramStart::informationRequest(argc, argv);
    if (!request)
        return;
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Tray monitor for this computer and the token usage of coding agents."));
    parser.addHelpOption();
    parser.addVersionOption();
    // Needs no display; gives the help its program name. Given only the word asked for, the
    // parser answers it and ends the process.
    const QCoreApplication plain(argc, argv);
    parser.process(QStringList{QString::fromLocal8Bit(argv[0]), *request});
}

// The open files the program needs at least: 39 at rest once started (GLib's and Qt's wake-ups,
// the X and bus connections, the threads' own, the settings and the screen-time record), 59 with
// the most agent databases it keeps open, and room for a file written or a process started then.
constexpr rlim_t kOpenFilesNeeded = 64;

int millisecondsLeft(const QDeadlineTimer& deadline)
{
    return int(qMax<qint64>(1, deadline.remainingTime()));
}

// The probe's finding, or a bus that stopped answering after it answered the probe.
SessionBus::Probe busAfter(SessionBus::Probe probe, SingleInstance::Role role)
{
    if (role == SingleInstance::Role::busUnresponsive && !SessionBus::holdsAClient(probe))
        probe.reach = SessionBus::Reach::silent;
    return probe;
}

// Says that the program runs without the session bus, and why; `first`: whether it is the first
// Morrowdial of the session (SingleInstance::markRunning).
void sayRunningWithoutTheBus(const SessionBus::Probe& bus, SingleInstance::Role role, bool first)
{
    if (first)
        std::fprintf(stderr, "Morrowdial: %s; running without it, so a later start will not find this one.\n",
                     qUtf8Printable(SessionBus::whyUnusable(busAfter(bus, role))));
    else
        std::fprintf(stderr,
                     "Morrowdial: %s, and a Morrowdial is already running in this session; running this one beside it, "
                     "without the bus.\n",
                     qUtf8Printable(SessionBus::whyUnusable(busAfter(bus, role))));
}

// Started where no display can be reached (a console, ssh without X forwarding): the application
// object would abort. A program already running in the session is asked to show its dashboard on
// its own display; otherwise this says why and ends with status 1.
int startWithoutDisplay(int& argc, char** argv, const QString& why)
{
    const QCoreApplication plain(argc, argv);
    const QDeadlineTimer deadline(SessionBus::startBound);
    const SessionBus::Probe bus = SessionBus::probe(deadline);
    const SingleInstance::Role role = [&] {
        // Connecting to a bus that does not answer would wait for good.
        if (SessionBus::holdsAClient(bus))
            return SingleInstance::Role::busUnresponsive;
        const SessionBus::Connection connection = SessionBus::startConnection(bus, QStringLiteral("morrowdial-hand-off"), deadline);
        return connection.cut ? SingleInstance::Role::busUnresponsive : SingleInstance::handOff(connection.bus, millisecondsLeft(deadline));
    }();
    switch (role) {
    case SingleInstance::Role::handedOff:
        return EXIT_SUCCESS;
    case SingleInstance::Role::ownerUnresponsive:
        std::fprintf(stderr, "Morrowdial: no display to start on (%s), and the Morrowdial running in this session did not answer.\n",
                     qUtf8Printable(why));
        return EXIT_FAILURE;
    case SingleInstance::Role::busUnresponsive:
        std::fprintf(stderr,
                     "Morrowdial: no display to start on (%s), and %s, so no Morrowdial running in this session could be asked "
                     "to show its dashboard.\n",
                     qUtf8Printable(why), qUtf8Printable(SessionBus::whyUnusable(busAfter(bus, role))));
        return EXIT_FAILURE;
    case SingleInstance::Role::primary:
    case SingleInstance::Role::alone:
        break;
    }
    std::fprintf(stderr, "Morrowdial: no display to start on (%s), and no Morrowdial runs in this session to show its dashboard.\n",
                 qUtf8Printable(why));
    return EXIT_FAILURE;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication::setApplicationName(QStringLiteral("Morrowdial"));
    QApplication::setApplicationVersion(AppVersion::diagnosticDisplay());
    answerInformationRequests(argc, argv);
    if (!ProgramStart::raiseOpenFileLimit("Morrowdial", kOpenFilesNeeded))
        return EXIT_FAILURE;
    if (const std::optional<QString> why = GuiDisplay::whyUnreachable(argc, argv))
        return startWithoutDisplay(argc, argv, *why);
    ProgramStart::keepQtFromUnsafeThemeFiles("Morrowdial", argc, argv);

    // A popup under a tray icon needs X11 (XWayland included); a native Wayland client cannot
    // place one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    // Before the application object, whose platform theme and accessibility may connect to the bus.
    const QDeadlineTimer busDeadline(SessionBus::startBound);
    const SessionBus::Probe bus = SessionBus::probe(busDeadline);
    SessionBus::Detour detour(bus);
    QApplication app(argc, argv);
    QApplication::setOrganizationDomain(QStringLiteral("qvr.com"));
    QApplication::setDesktopFileName(QStringLiteral("com.qvr.Morrowdial"));
    // Before the program's own threads (the signal watch, D-Bus, the samplers) make a locale: the
    // default cannot change safely while they run.
    InterfaceLocale::setDefaultAtStart(UserDefaults::standard());
    TerminationSignals::install();

    detour.settle();
    // One bound for the connection and the claim made on it, and for every use of the bus until the
    // event loop runs.
    SessionBus::Connection connection = SessionBus::startConnection(bus, QStringLiteral("morrowdial-instance"), busDeadline);
    SingleInstance instance(std::move(connection.bus));
    SingleInstance::Role role = connection.cut ? SingleInstance::Role::busUnresponsive
                                               : instance.claim(millisecondsLeft(busDeadline));
    if (role == SingleInstance::Role::handedOff)
        return EXIT_SUCCESS;
    if (role == SingleInstance::Role::ownerUnresponsive) {
        std::fputs("Morrowdial: the Morrowdial running in this session did not answer; not starting another.\n", stderr);
        return EXIT_FAILURE;
    }
    // Qt's own parts and the program's take the shared connection from here on; made now, within
    // the bound, and watched until the event loop runs.
    std::optional<SessionBus::StartWatch> watch;
    if (role == SingleInstance::Role::primary || role == SingleInstance::Role::alone) {
        const SessionBus::Connection shared = SessionBus::sharedConnection(bus, busDeadline);
        if (shared.cut) {
            instance.letGo();
            role = SingleInstance::Role::busUnresponsive;
        } else if (shared.bus.isConnected()) {
            watch.emplace(bus, shared.bus, busDeadline);
        }
    }
    const bool first = instance.markRunning(SingleInstance::runningMarkPath());
    if (role == SingleInstance::Role::busUnresponsive)
        // What is said below holds for Qt's own parts too: none of them waits on this bus.
        SessionBus::Detour::keepProcessOff();
    if (role != SingleInstance::Role::primary)
        sayRunningWithoutTheBus(bus, role, first);

    auto popoverContent = [](QWidget* parent) -> QWidget* {
        return new MenuBarPopoverView(MonitorStore::shared(), QuickStatusMonitor::shared(), parent);
    };

    // The widget program installed beside this one comes up at login for this user from now on.
    // Whether its entry was written before is a setting: a file that cannot be read decides
    // nothing, and one held locked by another program decides once it has been read.
    UserDefaults& settings = UserDefaults::standard();
    const auto ensureWidgetsAutostart = [&settings] {
        if (!settings.isReadOnly())
            (void)WidgetsAutostart::ensureFor(QCoreApplication::applicationDirPath() + QStringLiteral("/morrowdial-widgets"),
                                              settings);
    };
    if (settings.isWaitingForLock())
        QObject::connect(&settings, &UserDefaults::waitingForLockChanged, &app, ensureWidgetsAutostart, Qt::SingleShotConnection);
    else
        ensureWidgetsAutostart();

    MorrowdialApp morrowdial(MonitorStore::shared(), QuickStatusMonitor::shared(), popoverContent);
    QObject::connect(&instance, &SingleInstance::reopenRequested, &morrowdial, &MorrowdialApp::reopen);
    morrowdial.launch();
    if (watch) {
        watch->endWhenTheEventLoopRuns([&] {
            // The bus stopped answering during the start and was cut off: the name goes with it.
            instance.letGo();
            sayRunningWithoutTheBus(bus, SingleInstance::Role::busUnresponsive, first);
        });
    }
    const int status = app.exec();
    // The static destructors after main() must not run under a thread that is still at work.
    const bool ended = morrowdial.endWorkerThreads();
    // What the quit left undone, or could not keep.
    std::fputs(qUtf8Printable(MorrowdialApp::quitReport(morrowdial.quitLeftovers())), stderr);
    if (!ended)
        TerminationSignals::endWithoutDestructors(status);
    return status;
}
