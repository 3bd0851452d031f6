#include "MorrowdialApp.h"

#include "AgentUsage/AgentLogAccessManager.h"
#include "AgentUsage/UsageDatabase.h"
#include "Core/L10n.h"
#include "Core/QtTranslations.h"
#include "Store/MonitorStore.h"
#include "Core/UserDefaults.h"
#include "AgentUsage/AgentAuthorizationCoordinator.h"
#include "Dashboard/AgentUsagePage.h"
#include "Dashboard/ComponentsPage.h"
#include "Dashboard/DashboardSidebar.h"
#include "Dashboard/OverviewPage.h"
#include "Dashboard/SystemPage.h"
#include "ScreenTimeMonitor/Page/ScreenTimePage.h"
#include "Dashboard/DashboardWindow.h"
#include "MenuBar/AppDelegate.h"
#include "MenuBar/AppUpdateChecker.h"
#include "MenuBar/CompactIconSettings.h"
#include "MenuBar/LaunchAtLogin.h"
#include "MenuBar/TrayController.h"
#include "Platform/DesktopEntries.h"
#include "Platform/SystemPresence.h"
#include "QuickStatus/QuickStatusMonitor.h"
#include "ScreenTimeMonitor/ArchiveFile.h"
#include "ScreenTimeMonitor/ScreenTimeMonitor.h"
#include "Settings/SettingsView.h"
#include "UI/AppNavigation.h"
#include "UI/ApplicationStyle.h"
#include "UI/ControlText.h"
#include "UI/FileDialogFolderPicker.h"
#include "UI/InterfaceLocale.h"

#include <QAction>
#include <QApplication>
#include <QSystemTrayIcon>
#include <QTimer>

void registerDashboardPages(DashboardWindow& window, MonitorStore& store, QuickStatusMonitor& quickStatus)
{
    window.setPageFactory(DashboardDestination::overview,
                          [&store, &quickStatus] { return new OverviewPage(store, &quickStatus); });
    window.setPageFactory(DashboardDestination::system, [&store] { return new SystemResourcesPage(store); });
    window.setPageFactory(DashboardDestination::agents, [&store] { return new AgentUsagePage(store); });
    window.setPageFactory(DashboardDestination::screenTime, [] { return new ScreenTimePage(); });
    window.setPageFactory(DashboardDestination::components, [] { return new ComponentManagementPage(); });
}

MorrowdialApp::MorrowdialApp(MonitorStore& store, QuickStatusMonitor& quickStatus,
                             PopoverWindow::ContentFactory popoverContent, Options options, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_quickStatus(quickStatus)
    , m_options(std::move(options))
    , m_delegate(std::make_unique<MorrowdialAppDelegate>())
    , m_qtTranslations(std::make_unique<QtTranslations>(UserDefaults::standard()))
    , m_locale(std::make_unique<InterfaceLocale>(UserDefaults::standard()))
{
    ApplicationStyle::install();
    m_qtTranslations->start();
    m_locale->start();
    m_tray = std::make_unique<TrayController>(TrayController::Sources{
        .store = store,
        .quickStatus = quickStatus,
        .defaults = UserDefaults::standard(),
        .startScreenTime = m_options.startScreenTime,
    });
    m_popover = std::make_unique<PopoverWindow>(std::move(popoverContent));
    connect(m_tray.get(), &TrayController::popoverRequested, m_popover.get(), &PopoverWindow::toggle);
    connect(&AppNavigation::shared(), &AppNavigation::showDashboardRequested, this, &MorrowdialApp::showDashboard);
    connect(&AppNavigation::shared(), &AppNavigation::settingsRequested, this, &MorrowdialApp::showSettings);
    // Made before the tray starts the screen-time monitor, so this comes before its final save.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &MorrowdialApp::beginQuit);
}

MorrowdialApp::~MorrowdialApp()
{
    delete m_dashboard;
    delete m_settings;
}

void MorrowdialApp::launch()
{
    QApplication::setQuitOnLastWindowClosed(false);
    AgentLogAccessManager::shared().setFolderPicker(std::make_shared<FileDialogFolderPicker>());
    m_delegate->applicationWillFinishLaunching();
    m_tray->start();
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        QTimer::singleShot(m_options.trayWait, this, [this] {
            if (!QSystemTrayIcon::isSystemTrayAvailable())
                showDashboard();
        });
    }
}

void MorrowdialApp::beginQuit()
{
    if (m_quitDeadline)
        return;
    m_quitDeadline = QDeadlineTimer(quitLimit);
    // Asked now, they end while the final save is written. The desktop-entry scan is stopped only
    // after it: the save's last tick may still look an application up.
    m_store.stopAgentThread(QDeadlineTimer(0));
    m_quickStatus.stopWorkerThread(QDeadlineTimer(0));
    UsageDatabase::stopCopying();
    // Before anything slow: a script left loaded in KWin calls a bus name that is gone until the
    // next start. Its answer is waited for after the final save.
    if (SystemPresence* presence = SystemPresence::instanceIfMade())
        presence->unloadWindowScript();
    if (ScreenTimeMonitor* monitor = screenTime())
        monitor->quit(m_quitDeadline->deadline<std::chrono::steady_clock>());
    // Settings changes still waiting for another program's lock get their last try, after the
    // record's final save: a write and sync on a slow disk then takes what is left of the deadline,
    // never the time the save needs.
    if (m_options.writeWaitingSettings)
        m_options.writeWaitingSettings();
    else
        UserDefaults::writeWaitingChangesAtQuit();
}

bool MorrowdialApp::endWorkerThreads()
{
    beginQuit();
    const QDeadlineTimer deadline = *m_quitDeadline;
    if (SystemPresence* presence = SystemPresence::instanceIfMade())
        (void)presence->waitUntilWindowScriptUnloaded(deadline);
    DesktopEntries* entries = m_options.desktopEntries ? m_options.desktopEntries() : DesktopEntries::sharedIfMade();
    ScreenTimeMonitor* monitor = screenTime();
    // Every one is asked, whatever the one before answered.
    const bool scanEnded = !entries || entries->stopScanning(deadline);
    const bool agentsEnded = m_store.stopAgentThread(deadline);
    const bool quickStatusEnded = m_quickStatus.stopWorkerThread(deadline);
    const bool screenTimeEnded = !monitor || monitor->endThreads(deadline.deadline<std::chrono::steady_clock>());
    const bool ended = scanEnded && agentsEnded && quickStatusEnded && screenTimeEnded;
    m_leftovers = {};
    if (!scanEnded)
        m_leftovers.atWork << QStringLiteral("the scan of the installed applications");
    if (!agentsEnded)
        m_leftovers.atWork << QStringLiteral("the agent usage scan");
    if (!quickStatusEnded)
        m_leftovers.atWork << QStringLiteral("the audio and network reads");
    // Asked when its threads ended too: a record that could not be read keeps nothing of the run
    // where nothing beside it names the record, and the quit says so.
    if (monitor) {
        const ScreenTimeMonitor::QuitOutcome outcome = monitor->quitOutcome();
        if (!screenTimeEnded) {
            m_leftovers.screenTime = outcome;
        } else if (outcome.recordUnreadable) {
            m_leftovers.screenTime.recordUnreadable = true;
            m_leftovers.screenTime.recordedKept = outcome.recordedKept;
        }
        // A quit during the record's read, or beside one that cannot be read, keeps the run in a
        // file of its own beside the record.
        const bool unread = m_leftovers.screenTime.readRunning || m_leftovers.screenTime.readGivenUp
            || m_leftovers.screenTime.recordUnreadable;
        m_leftovers.tailPath = ArchiveFile(monitor->fileURL())
                                   .tailPath(unread ? ArchiveFile::Tail::appends : ArchiveFile::Tail::afterSave);
    }
    // Their readers did not end: nothing else would remove them before the next start.
    if (!ended)
        UsageDatabase::removeCopiesInUse();
    return ended;
}

QString MorrowdialApp::quitReport(const QuitLeftovers& leftovers)
{
    const ScreenTimeMonitor::QuitOutcome& record = leftovers.screenTime;
    // A read given up may have stopped by now: what it would have kept is as much at stake.
    const bool recordUnread = record.readRunning || record.readGivenUp;
    const bool recordUnfinished = recordUnread || record.saveRunning || record.recordUnreadable;
    QStringList lines;
    QStringList atWork = leftovers.atWork;
    if (record.recordUnreadable) {
        // Kept where the file that appends beside it names the record: the next start adds it once
        // the record can be read again.
        if (!record.recordedKept)
            lines << QStringLiteral("the screen-time record could not be read, and what this run recorded could not be "
                                    "kept beside it: it is lost");
    } else if (recordUnfinished && record.inTail) {
        lines << (recordUnread
                      ? QStringLiteral("the screen-time record was still being read at the quit's deadline; what this run "
                                       "recorded is kept in %1, which the next start adds to the record")
                      : QStringLiteral("the screen-time record's final save had not ended by the quit's deadline; what it "
                                       "adds is kept in %1, which the next start adds to the record"))
                     .arg(leftovers.tailPath);
    } else if (recordUnfinished && !record.recordedKept) {
        lines << (recordUnread
                      ? QStringLiteral("the screen-time record was still being read at the quit's deadline, and what this "
                                       "run recorded could not be kept beside it: it is lost")
                      : QStringLiteral("the screen-time record's final save had not ended by the quit's deadline, and what "
                                       "it adds could not be kept beside it: the seconds recorded since its last save are lost"));
    } else {
        // Nothing recorded waits on them.
        if (record.readRunning)
            atWork << QStringLiteral("the read of the screen-time record");
        if (record.saveRunning)
            atWork << QStringLiteral("the screen-time record's save");
    }
    if (record.tailRunning && (record.recordedKept || !recordUnfinished))
        atWork << QStringLiteral("the write beside the screen-time record");
    if (!atWork.isEmpty()) {
        const QString last = atWork.takeLast();
        const QString all = atWork.isEmpty() ? last : atWork.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
        lines << QStringLiteral("ending without waiting for %1, still at work at the quit's deadline").arg(all);
    }
    QString report;
    for (const QString& line : std::as_const(lines))
        report += QStringLiteral("Morrowdial: ") + line + QStringLiteral(".\n");
    return report;
}

ScreenTimeMonitor* MorrowdialApp::screenTime() const
{
    return m_options.screenTime ? m_options.screenTime() : ScreenTimeMonitor::sharedIfMade();
}

void MorrowdialApp::reopen()
{
    bool visible = false;
    for (QWidget* widget : QApplication::topLevelWidgets())
        visible = visible || (widget->isVisible() && (widget == m_dashboard || widget == m_settings));
    m_delegate->applicationShouldHandleReopen(visible);
}

void MorrowdialApp::addRefreshShortcut(QWidget* window)
{
    auto* refresh = new QAction(window);
    refresh->setText(ControlText::literal(L10n::string(QStringLiteral("刷新所有数据"))));
    refresh->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    refresh->setShortcutContext(Qt::WindowShortcut);
    connect(refresh, &QAction::triggered, &m_store, &MonitorStore::refreshAll);
    window->addAction(refresh);
}

void MorrowdialApp::showDashboard()
{
    if (!m_dashboard) {
        DashboardServices services;
        services.refreshAll = [this] { m_store.refreshAll(); };
        services.refreshAgents = [this] { m_store.refreshAgents(); };
        services.openSettings = [this] { showSettings(); };
        services.detectedProviders = [this] { return m_store.detectedAgentProviders(); };
        services.hasFolder = [](AgentLogProvider provider) {
            return AgentLogAccessManager::shared().location(provider).has_value();
        };
        // The tour's connection flow belongs to the program, so it finishes even if the window
        // goes away while a folder dialog is open.
        if (!m_tour)
            m_tour = new AgentAuthorizationCoordinator(this);
        services.connectInSequence = [this, tour = m_tour](const QList<AgentLogProvider>& providers,
                                                           std::function<void()> done) {
            if (!tour) {
                if (done)
                    done();
                return;
            }
            // The choosers stay in front of the dashboard, which a click would otherwise raise
            // over them.
            tour->setAskingWindow(m_dashboard ? m_dashboard->windowHandle() : nullptr);
            tour->connectInSequence(providers, [done = std::move(done)](bool) {
                if (done)
                    done();
            });
        };
        services.clearConnectionFeedback = [tour = m_tour] {
            if (tour)
                tour->clearFeedback();
        };
        services.cancelConnection = [tour = m_tour] {
            if (tour)
                tour->cancel();
        };
        m_dashboard = new DashboardWindow(std::move(services));
        m_dashboard->setObjectName(QStringLiteral("dashboard"));
        m_dashboard->setAttribute(Qt::WA_DeleteOnClose, false);
        registerDashboardPages(*m_dashboard, m_store, m_quickStatus);
        m_dashboard->setOnboardingAuthorization(m_tour);
        m_dashboard->followAgentDetection(m_store);
    }
    m_store.start();
    m_dashboard->show();
    m_dashboard->raise();
    m_dashboard->activateWindow();
}

void MorrowdialApp::showSettings()
{
    if (!m_settings) {
        SettingsServices services;
        services.refreshAll = [this] { m_store.refreshAll(); };
        services.restartStore = [this] {
            m_store.stop();
            m_store.start();
        };
        services.makeIconPanel = [this] { return new CompactIconSettings(m_store, m_quickStatus); };
        services.makeUpdateButton = [] { return new CheckForUpdatesButton(); };
        services.setTaskbarVisible = [](bool visible) { return DockVisibilityManager::setDockIconVisible(visible); };
        services.launchAtLoginEnabled = [] { return LaunchAtLoginManager::isEnabled(); };
        services.setLaunchAtLogin = [](bool enabled, QString* errorText) {
            const std::optional<QString> error = LaunchAtLoginManager::setEnabled(enabled);
            if (error && errorText)
                *errorText = *error;
            return !error.has_value();
        };
        services.store = &m_store;
        m_settings = new SettingsView(std::move(services));
        m_settings->setObjectName(QStringLiteral("settings"));
        addRefreshShortcut(m_settings);
    }
    m_settings->show();
    m_settings->raise();
    m_settings->activateWindow();
}
