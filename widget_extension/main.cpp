#include "GroupSuite.h"
#include "QuitOnTerminate.h"
#include "ReloadSignalListener.h"
#include "ScreenAreas.h"
#include "TimelineHost.h"
#include "WidgetDesktop.h"
#include "WidgetGallery.h"
#include "WidgetInstance.h"
#include "WidgetPlacements.h"
#include "WidgetRenderCommand.h"

#include "ProgramStart.h"
#include "SessionBusProbe.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QScreen>
#include <QStandardPaths>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

// --help and --version are answered before the application object, which aborts without a
// display (over ssh, say). Only the program's own words are: Qt's options (-reverse,
// -platformtheme gtk3…) are left to the application object.
void answerInformationRequests(QCommandLineParser& parser, int& argc, char** argv)
{
    const std::optional<QString> request = ProgramStart::informationRequest(argc, argv);
    if (!request)
        return;
    // Needs no display; gives the help its program name. Given only the word asked for, the
    // parser answers it and ends the process.
    const QCoreApplication plain(argc, argv);
    parser.process(QStringList{QString::fromLocal8Bit(argv[0]), *request});
}

// The command line for the program's own options. The application object takes the Qt options
// it knows out of it, but leaves those of other platforms (-visual and -display off X11): single-
// dash words, which would read as bundles of short options, are Qt's and are left out here.
QStringList ownArguments()
{
    QStringList arguments = QCoreApplication::arguments();
    arguments.erase(std::remove_if(arguments.begin() + 1, arguments.end(),
                                   [](const QString& word) {
                                       return word.size() > 2 && word.startsWith(QLatin1Char('-'))
                                           && !word.startsWith(QLatin1String("--"));
                                   }),
                    arguments.end());
    return arguments;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication::setApplicationName(QStringLiteral("morrowdial-widgets"));
    QApplication::setApplicationVersion(QStringLiteral(MORROWDIAL_WIDGETS_VERSION));
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption renderOption(QStringLiteral("render"), QStringLiteral("Render one widget of KIND to a PNG."), QStringLiteral("KIND"));
    const QCommandLineOption familyOption(QStringLiteral("family"), QStringLiteral("Widget family: small, medium or large."), QStringLiteral("F"));
    const QCommandLineOption previewOption(QStringLiteral("preview"), QStringLiteral("Draw the gallery's sample numbers."));
    const QCommandLineOption outOption(QStringLiteral("out"), QStringLiteral("The PNG file to write."), QStringLiteral("FILE"));
    const QCommandLineOption autostartOption(QStringLiteral("autostart"), QStringLiteral("Started at login: with no widgets placed, exit."));
    parser.addOptions({renderOption, familyOption, previewOption, outOption, autostartOption});
    answerInformationRequests(parser, argc, argv);

    bool rendering = false;
    for (int i = 1; i < argc; ++i)
        rendering = rendering || std::strcmp(argv[i], "--render") == 0;
    ProgramStart::keepQtFromUnsafeThemeFiles("morrowdial-widgets", argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        // Rendering needs no display. The desktop widgets need X11: a native Wayland client
        // can neither place nor stack its windows, so they run through XWayland there.
        if (rendering)
            qputenv("QT_QPA_PLATFORM", "offscreen");
        else if (!qEnvironmentVariableIsEmpty("DISPLAY"))
            qputenv("QT_QPA_PLATFORM", "xcb");
    }

    // Before the application object, whose platform theme and accessibility may connect to the bus.
    // Rendering needs no bus.
    const QDeadlineTimer busDeadline(SessionBus::startBound);
    const SessionBus::Probe bus = rendering ? SessionBus::Probe{} : SessionBus::probe(busDeadline);
    SessionBus::Detour detour(bus);
    QApplication app(argc, argv);
    detour.settle();
    QApplication::setDesktopFileName(QStringLiteral("com.qvr.Morrowdial.Widgets"));
    // Every window's icon (the gallery's title bar, task switchers): the icon theme's where the
    // desktop has one, else the program's own.
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("com.qvr.Morrowdial"),
        QIcon(QStringLiteral(":/widgets_appicon/com.qvr.Morrowdial.svg"))));
    parser.process(ownArguments());

    if (parser.isSet(renderOption)) {
        QTextStream errors(stderr);
        // Drawn at the screen's pixel ratio, as the widget would be on it: QT_SCALE_FACTOR=2 (or a
        // high-density screen) gives a picture with twice the pixels each way.
        const QScreen* screen = QGuiApplication::primaryScreen();
        return widget::renderWidgetToFile(parser.value(renderOption), parser.value(familyOption),
            parser.isSet(previewOption), parser.value(outOption), screen ? screen->devicePixelRatio() : 1.0, errors);
    }

    // Widgets are for people who use Morrowdial: an account that has never run it has no group
    // suite. A login start (the package's entry runs for every account) leaves at once; a start
    // from the menu opens the gallery, which says that Morrowdial must run first.
    const bool ranMorrowdial = QFileInfo::exists(widget::GroupSuite::filePath());
    const bool loginStart = parser.isSet(autostartOption);
    if (!ranMorrowdial && loginStart)
        return 0;
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        runtime = QDir::tempPath();
    widget::WidgetInstance instance(runtime);
    if (instance.claim(!loginStart) == widget::WidgetInstance::Role::alreadyRunning)
        return 0;
    widget::quitOnTerminate(&app);

    widget::SystemWidgetClock clock;
    widget::TimelineHost host(clock);
    widget::ReloadSignalListener listener;
    QObject::connect(&listener, &widget::ReloadSignalListener::reloadRequested, &host, &widget::TimelineHost::requestReload);
    // The start's one bound covers the connection, the bus's agreement to pass the signal on, and
    // every use of the bus until the event loop runs.
    const QString listenerName = QStringLiteral("morrowdial-widgets-reload");
    SessionBus::Connection connection = SessionBus::startConnection(bus, listenerName, busDeadline);
    widget::ReloadSignalListener::Listening listening = connection.cut
        ? widget::ReloadSignalListener::Listening::busUnresponsive
        : listener.listen(connection.bus, int(qMax<qint64>(1, busDeadline.remainingTime())));
    // Qt's own parts (its accessibility bridge, its tray) take the shared connection from here on:
    // made now, within the bound, and watched until the event loop runs.
    std::optional<SessionBus::StartWatch> watch;
    if (listening != widget::ReloadSignalListener::Listening::busUnresponsive) {
        const SessionBus::Connection shared = SessionBus::sharedConnection(bus, busDeadline);
        if (shared.cut)
            listening = widget::ReloadSignalListener::Listening::busUnresponsive;
        else if (shared.bus.isConnected())
            watch.emplace(bus, shared.bus, busDeadline);
    }
    // Nothing is left standing on a bus that may answer later, and none of Qt's own parts waits on
    // it. Qt closes a connection only once nothing holds it any more.
    const auto letGo = [&] {
        connection.bus = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(listenerName);
        SessionBus::Detour::keepProcessOff();
    };
    const auto sayRunningWithout = [](const SessionBus::Probe& heard) {
        std::fprintf(stderr, "morrowdial-widgets: %s; running without it, so the widgets reload on their own schedule, not when "
                             "Morrowdial asks.\n",
                     qUtf8Printable(SessionBus::whyUnusable(heard)));
    };
    // The probe's finding, or a bus that stopped answering after it answered the probe.
    SessionBus::Probe silent = bus;
    if (!SessionBus::holdsAClient(bus))
        silent.reach = SessionBus::Reach::silent;
    if (listening == widget::ReloadSignalListener::Listening::busUnresponsive) {
        letGo();
        sayRunningWithout(silent);
    } else if (listening == widget::ReloadSignalListener::Listening::noBus) {
        sayRunningWithout(bus);
    }
    host.start();

    widget::WidgetDesktop desktop(host, widget::WidgetPlacements::defaultPath(), widget::ScreenAreas::current());
    widget::ScreenAreas screens;
    QObject::connect(&screens, &widget::ScreenAreas::changed, &desktop, &widget::WidgetDesktop::setAvailableAreas);
    QObject::connect(&instance, &widget::WidgetInstance::galleryRequested, &desktop, &widget::WidgetDesktop::showGallery);
    // Nothing is placed for an account that never ran Morrowdial; what it placed itself stays.
    if (ranMorrowdial || widget::WidgetPlacements::load().has_value())
        desktop.start();
    QObject::connect(&desktop, &widget::WidgetDesktop::lastWidgetRemoved, &app, [&desktop] {
        if (!desktop.gallery() || !desktop.gallery()->isVisible())
            QApplication::quit();
    });
    if (desktop.windows().isEmpty()) {
        if (loginStart)
            return 0;
        desktop.showGallery();
    }
    if (watch) {
        watch->endWhenTheEventLoopRuns([&] {
            // The bus stopped answering during the start and was cut off.
            letGo();
            sayRunningWithout(silent);
        });
    }
    return app.exec();
}
