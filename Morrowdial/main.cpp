#include "Core/UserDefaults.h"
#include "Store/MonitorStore.h"
#include "MorrowdialApp.h"
#include "MenuBar/LaunchAtLogin.h"
#include "MenuBar/MenuBarPopoverView.h"
#include "MenuBar/SingleInstance.h"
#include "Platform/TerminationSignals.h"
#include "QuickStatus/QuickStatusMonitor.h"
#include "UI/InterfaceLocale.h"

#include <QApplication>
#include <QDBusConnection>

#include <cstdlib>

int main(int argc, char* argv[])
{
    // A popup under a tray icon needs X11 (XWayland included); a native Wayland client cannot
    // place one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Morrowdial"));
    QApplication::setOrganizationDomain(QStringLiteral("qvr.com"));
    QApplication::setDesktopFileName(QStringLiteral("com.qvr.Morrowdial"));
    // Before the program's own threads (the signal watch, D-Bus, the samplers) make a locale: the
    // default cannot change safely while they run.
    InterfaceLocale::setDefaultAtStart(UserDefaults::standard());
    TerminationSignals::install();

    SingleInstance instance(QDBusConnection::sessionBus());
    switch (instance.claim()) {
    case SingleInstance::Role::handedOff:
        return EXIT_SUCCESS;
    case SingleInstance::Role::ownerUnresponsive:
        return EXIT_FAILURE;
    case SingleInstance::Role::primary:
    case SingleInstance::Role::alone:
        break;
    }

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
    return app.exec();
}
