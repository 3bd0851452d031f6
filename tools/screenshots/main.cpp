// Writes a picture of every window and page of the program, in both languages and both
// appearances, for people to look at: the dashboard's pages, the settings window's pages and the
// tray popover, with the machine's own live figures. scripts/screenshots.sh runs it with a
// private home, X server and buses.
//
// Usage: morrowdial-screenshots OUTPUT_FOLDER
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "Dashboard/DashboardDestination.h"
#include "Dashboard/DashboardWindow.h"
#include "MenuBar/MenuBarPopoverView.h"
#include "MorrowdialApp.h"
#include "QuickStatus/QuickStatusMonitor.h"
#include "Settings/SettingsView.h"
#include "Store/MonitorStore.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTextStream>

#include <cstdlib>

namespace {

// Runs the event loop for a while: figures arrive, layouts settle, animations end.
void wait(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool save(QWidget* window, const QString& folder, const QString& name)
{
    const QString file = QDir(folder).filePath(name + QStringLiteral(".png"));
    const bool saved = window && window->grab().save(file);
    QTextStream(saved ? stdout : stderr) << (saved ? "wrote " : "could not write ") << file << Qt::endl;
    return saved;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Morrowdial"));
    QApplication::setOrganizationDomain(QStringLiteral("qvr.com"));
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2) {
        QTextStream(stderr) << "usage: morrowdial-screenshots OUTPUT_FOLDER" << Qt::endl;
        return EXIT_FAILURE;
    }
    const QString folder = arguments.at(1);
    if (!QDir().mkpath(folder)) {
        QTextStream(stderr) << "cannot make " << folder << Qt::endl;
        return EXIT_FAILURE;
    }

    UserDefaults& defaults = UserDefaults::standard();
    // The tour is pictured by the tests' checks, not here: it would cover every page.
    defaults.setInteger(SettingsKeys::onboardingVersion, SettingsKeys::currentOnboardingVersion);

    MorrowdialAppOptions options;
    options.trayWait = std::chrono::hours(1);
    MorrowdialApp morrowdial(MonitorStore::shared(), QuickStatusMonitor::shared(),
                             [](QWidget* parent) -> QWidget* {
                                 return new MenuBarPopoverView(MonitorStore::shared(), QuickStatusMonitor::shared(), parent);
                             },
                             std::move(options));
    morrowdial.launch();
    // Two refreshes give the rates and histories something to show.
    wait(2500);

    bool allSaved = true;
    for (const char* language : {"zh-Hans", "en"}) {
        for (const char* theme : {"light", "dark"}) {
            defaults.setString(SettingsKeys::appLanguage, QString::fromLatin1(language));
            defaults.setString(SettingsKeys::appTheme, QString::fromLatin1(theme));
            const QString suffix = QStringLiteral("-%1-%2").arg(QLatin1String(language), QLatin1String(theme));

            morrowdial.showDashboard();
            DashboardWindow* dashboard = morrowdial.dashboard();
            if (dashboard)
                dashboard->resize(1180, 800);
            for (DashboardDestination destination : DashboardDestinations::allCases()) {
                defaults.setString(SettingsKeys::dashboardDestination, DashboardDestinations::rawValue(destination));
                wait(700);
                allSaved &= save(dashboard, folder, QStringLiteral("dashboard-") + DashboardDestinations::rawValue(destination) + suffix);
            }

            morrowdial.showSettings();
            for (SettingsPage page : SettingsPages::allCases) {
                defaults.setString(SettingsKeys::settingsPage, SettingsPages::rawValue(page));
                wait(500);
                allSaved &= save(morrowdial.settings() ? morrowdial.settings()->window() : nullptr, folder,
                                 QStringLiteral("settings-") + SettingsPages::rawValue(page) + suffix);
            }
            if (morrowdial.settings())
                morrowdial.settings()->window()->close();

            // Opened as under a tray icon at the top right of the screen.
            morrowdial.popover().showAt(QRect(1200, 0, 24, 24));
            wait(700);
            allSaved &= save(&morrowdial.popover(), folder, QStringLiteral("popover") + suffix);
            morrowdial.popover().close();
            wait(100);
        }
    }
    return allSaved ? EXIT_SUCCESS : EXIT_FAILURE;
}
