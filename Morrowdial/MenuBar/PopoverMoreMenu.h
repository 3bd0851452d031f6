#pragma once

#include "MenuBar/PopoverNavigation.h"

#include <QKeySequence>
#include <QList>
#include <QMenu>
#include <QString>

class AppUpdateChecker;

// The header's "更多" menu. Its shortcuts are also added to `shortcutHost`, so that they work
// while the popover itself has the keyboard; the update entry follows the checker's state.
class PopoverMoreMenu : public QMenu {
public:
    PopoverMoreMenu(PopoverNavigation& navigation, AppUpdateChecker& updateChecker, QWidget* shortcutHost,
                    QWidget* parent);

    // Takes the shortcuts back from the host, for a menu about to be replaced.
    void releaseShortcuts();

    // The entries that open the program's windows, first in this menu; the tray icon's menu
    // offers the same ones, for a panel whose click never reaches the popover.
    struct WindowEntry {
        QString key;
        QKeySequence shortcut;
        void (PopoverNavigation::*open)();
    };
    static QList<WindowEntry> windowEntries();

private:
    void showUpdateState();

    AppUpdateChecker& m_updateChecker;
    QWidget* m_shortcutHost;
    QAction* m_checkForUpdates = nullptr;
};
