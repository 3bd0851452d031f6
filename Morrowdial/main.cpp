#include "Core/MonitorStore.h"
#include "MenuBar/AppEntry.h"
#include "MenuBar/SingleInstance.h"
#include "QuickStatus/QuickStatusMonitor.h"

#include <QApplication>
#include <QDBusConnection>
#include <QLabel>
#include <QVBoxLayout>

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

    // PLACEHOLDER popover content until the real panel view is wired in.
    auto popoverContent = [](QWidget* parent) -> QWidget* {
        auto* content = new QWidget(parent);
        content->setObjectName(QStringLiteral("PopoverPlaceholder"));
        auto* layout = new QVBoxLayout(content);
        layout->setContentsMargins(18, 16, 18, 16);
        layout->addWidget(new QLabel(QStringLiteral("Morrowdial"), content));
        content->setMinimumSize(414, 500);
        return content;
    };

    MorrowdialApp morrowdial(MonitorStore::shared(), QuickStatusMonitor::shared(), popoverContent);
    QObject::connect(&instance, &SingleInstance::reopenRequested, &morrowdial, &MorrowdialApp::reopen);
    morrowdial.launch();
    return app.exec();
}
