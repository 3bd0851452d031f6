#pragma once

#include <QObject>

class AppUpdateChecker;

// Where the popover's tiles and menu take the user. Every action but quitting first asks the
// host to close the popover, so that the window asked for comes up in front of nothing.
class PopoverNavigation : public QObject {
    Q_OBJECT
public:
    PopoverNavigation(AppUpdateChecker& updateChecker, QObject* parent);

    // The Codex tile: the dashboard's agents page over the last week.
    void openDashboardOnAgents();
    void openDashboard();
    void openSettings();
    void showAbout();
    void checkForUpdates();
    void quit();

Q_SIGNALS:
    void closeRequested();

private:
    AppUpdateChecker& m_updateChecker;
};
