#pragma once

#include <QObject>

class QWindow;
class UserDefaults;

// Whether the program's windows appear in the taskbar: the preference "settings.showInDock"
// (absent: visible), applied on X11 through _NET_WM_STATE_SKIP_TASKBAR on every top-level
// window of the program, now and whenever one is shown.
namespace DockVisibilityManager {

bool isDockIconVisible(const UserDefaults* defaults = nullptr);
// Switches the taskbar entries; false when the session cannot (not X11, or a window manager
// that does not know the state), and the preference then stays as it was. On success a visible
// entry brings the program forward, and the wanted visibility is stored.
bool setDockIconVisible(bool visible, UserDefaults* defaults = nullptr);
// Applies the stored preference to the windows; false when the session cannot.
bool apply(bool visible);
// Whether `window` carries _NET_WM_STATE_SKIP_TASKBAR on the X server (tests); none off X11.
bool skipsTaskbar(const QWindow* window);

} // namespace DockVisibilityManager

// The launch and reopen handling of the application.
class MorrowdialAppDelegate : public QObject {
    Q_OBJECT
public:
    explicit MorrowdialAppDelegate(QObject* parent = nullptr);
    ~MorrowdialAppDelegate() override;

    // Before any window shows: marks the tour as done for earlier users, applies the taskbar
    // preference (a refusal is ignored) and mirrors the interface language for the widgets, once
    // the settings have been read. A settings file held locked by another program at start is read
    // later: the three steps run again then.
    void applicationWillFinishLaunching();
    // The program was started again while running. Without a visible window this asks for the
    // dashboard; with one, that window is brought forward. Always true.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyStoredSettings();
};
