#include "MenuBar/MenuBarActions.h"

#include "Core/AppVersion.h"
#include "Core/L10n.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

namespace MenuBarActions {

void showAbout()
{
    if (QWidget* window = QApplication::activeWindow())
        window->activateWindow();
    QMessageBox box;
    box.setWindowTitle(QStringLiteral("Morrowdial"));
    box.setTextFormat(Qt::PlainText);
    box.setText(QStringLiteral("Morrowdial ") + AppVersion::marketingVersion());
    box.setInformativeText(L10n::string(QStringLiteral("系统资源与本地 Agent Token 监控")));
    box.setIconPixmap(QApplication::windowIcon().pixmap(64, 64));
    box.exec();
}

void quitApp()
{
    QCoreApplication::quit();
}

} // namespace MenuBarActions
