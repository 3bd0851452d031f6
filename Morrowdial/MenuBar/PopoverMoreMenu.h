#pragma once

#include <QMenu>

class AppUpdateChecker;
class PopoverNavigation;

// The header's "更多" menu. Its shortcuts are also added to `shortcutHost`, so that they work
// while the popover itself has the keyboard; the update entry follows the checker's state.
class PopoverMoreMenu : public QMenu {
public:
    PopoverMoreMenu(PopoverNavigation& navigation, AppUpdateChecker& updateChecker, QWidget* shortcutHost,
                    QWidget* parent);

    // Takes the shortcuts back from the host, for a menu about to be replaced.
    void releaseShortcuts();

private:
    void showUpdateState();

    AppUpdateChecker& m_updateChecker;
    QWidget* m_shortcutHost;
    QAction* m_checkForUpdates = nullptr;
};
