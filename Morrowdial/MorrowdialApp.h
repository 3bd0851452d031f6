#pragma once

#include "AgentUsage/AgentAuthorizationCoordinator.h"
#include "Dashboard/DashboardSidebar.h" // DashboardWindow holds a QPointer to it
#include "Dashboard/DashboardWindow.h"
#include "MenuBar/PopoverWindow.h"
#include "ScreenTimeMonitor/ScreenTimeMonitor.h"
#include "Settings/SettingsView.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class DesktopEntries;
class InterfaceLocale;
class MonitorStore;
class MorrowdialAppDelegate;
class QtTranslations;
class QuickStatusMonitor;
class TrayController;
class QWidget;

// Adds the pages to the dashboard window; destinations left out show their placeholder.
void registerDashboardPages(DashboardWindow& window, MonitorStore& store, QuickStatusMonitor& quickStatus);

struct MorrowdialAppOptions {
    // Starts the screen-time monitor; the shared one when not given.
    std::function<void()> startScreenTime;
    // Without a tray host this long after launch, the dashboard opens.
    std::chrono::milliseconds trayWait{10'000};
    // The desktop-entry scan that the quit stops; the shared one, if it was made, when not given.
    std::function<DesktopEntries*()> desktopEntries;
    // The screen-time monitor that the quit saves and whose threads it ends; the shared one, if it
    // was made, when not given.
    std::function<ScreenTimeMonitor*()> screenTime;
    // The quit's last try at the settings changes that waited for another program's lock;
    // UserDefaults::writeWaitingChangesAtQuit when not given.
    std::function<void()> writeWaitingSettings;
};

// What a quit left undone at its deadline.
struct QuitLeftovers {
    // Threads still at work that keep nothing of the user's, by what they were doing ("the agent
    // usage scan").
    QStringList atWork;
    // The screen-time record's save, its read and the tail beside it.
    ScreenTimeMonitor::QuitOutcome screenTime;
    // Where that tail lies.
    QString tailPath;
};

// The running program: the delegate's launch steps, the tray item with its popup, and the
// dashboard and settings windows, made when first asked for. Closing a window never quits.
class MorrowdialApp : public QObject {
    Q_OBJECT
public:
    using Options = MorrowdialAppOptions;

    MorrowdialApp(MonitorStore& store, QuickStatusMonitor& quickStatus, PopoverWindow::ContentFactory popoverContent,
                  Options options = {}, QObject* parent = nullptr);
    ~MorrowdialApp() override;

    // Runs the launch steps and starts all sampling, with or without a tray.
    void launch();

    void showDashboard();
    void showSettings();
    // A second launch of the program reached this one.
    void reopen();

    // The quit, which ends the worker threads before the static destructors run under them, all
    // within one deadline (quitLimit from aboutToQuit). At aboutToQuit the agent and quick-status
    // threads are asked to end after the work in hand, a copy of an agent database being made
    // stops, KWin is asked to unload the window script without waiting for its answer, the
    // screen-time monitor writes its final save, by the deadline, and only then do the settings
    // changes that waited for another program's lock get their last try.
    void beginQuit();
    // After the event loop, until the same deadline: waits for KWin's answer, stops the
    // desktop-entry scan at its next file and waits for it, the agent and quick-status threads and
    // the screen-time writer and tail threads. False when one is still at work then (a file or a
    // server that does not answer): the database copies still in use are removed, and the process
    // must end without static destructors.
    bool endWorkerThreads();
    // What the last endWorkerThreads() found still at work, nothing once it returned true; and
    // what became of the screen-time record's run.
    const QuitLeftovers& quitLeftovers() const { return m_leftovers; }
    // What standard error says at the end of a quit that left something undone: what, and what
    // became of what it would have kept; or that the screen-time record could not be read and the
    // run was not kept. Empty when nothing was left or lost.
    static QString quitReport(const QuitLeftovers& leftovers);
    // The whole quit: well within the 2 s that the program has to end after a signal, whose
    // watchdog ends it 1.5 s after.
    static constexpr std::chrono::milliseconds quitLimit{1000};

    TrayController& tray() { return *m_tray; }
    PopoverWindow& popover() { return *m_popover; }
    DashboardWindow* dashboard() const { return m_dashboard; }
    SettingsView* settings() const { return m_settings; }

private:
    // The "刷新所有数据" command (Ctrl+R) of a window that has no such key of its own; the
    // dashboard has one, and a second claim on the same keys would silence both.
    void addRefreshShortcut(QWidget* window);
    ScreenTimeMonitor* screenTime() const;

    MonitorStore& m_store;
    QuickStatusMonitor& m_quickStatus;
    Options m_options;
    std::unique_ptr<MorrowdialAppDelegate> m_delegate;
    std::unique_ptr<QtTranslations> m_qtTranslations;
    std::unique_ptr<InterfaceLocale> m_locale;
    std::unique_ptr<TrayController> m_tray;
    std::unique_ptr<PopoverWindow> m_popover;
    QPointer<DashboardWindow> m_dashboard;
    QPointer<SettingsView> m_settings;
    QPointer<AgentAuthorizationCoordinator> m_tour;
    std::optional<QDeadlineTimer> m_quitDeadline;
    QuitLeftovers m_leftovers;
};
