#pragma once

#include <QByteArray>
#include <QColor>
#include <QObject>
#include <QRect>
#include <QString>

#include <optional>

class QFileSystemWatcher;
class QSocketNotifier;
struct xcb_connection_t;

// What the session tells about the panel the tray icon sits on. No desktop says directly whether
// it is dark; each offers its own clue (MenuBar's TrayBackdrop weighs them):
//   - an XEmbed tray's suggested icon colour (_NET_SYSTEM_TRAY_COLORS on the tray manager window);
//   - where the tray suggests none, the panel's own pixels around the icon;
//   - in a KDE Plasma session, the panel's background in the colour scheme (kdeglobals);
//   - in GNOME Shell's own session, where only the AppIndicator extension gives a tray, the top
//     bar, which is dark whatever the colour scheme;
//   - the desktop's colour-scheme preference (the settings portal);
//   - the lightness of the desktop's palette.
namespace TrayPanel {

struct Clues {
    std::optional<QColor> trayIconColor;
    // The median colour of a thin ring of the panel just outside the icon.
    std::optional<QColor> panelPixels;
    std::optional<QColor> kdePanelBackground;
    bool darkGnomeTopBar = false;
    std::optional<bool> prefersDark;
    bool paletteDark = false;
};

// XDG_CURRENT_DESKTOP is a colon-separated list ("ubuntu:GNOME"); any entry naming the desktop
// counts, in any case.
bool isKdeSession(const QString& currentDesktop);
bool isGnomeSession(const QString& currentDesktop);
// GNOME Shell's top bar is dark, except in its classic mode ("GNOME-Classic:GNOME",
// GNOME_SHELL_SESSION_MODE=classic), whose bar is light.
bool hasDarkGnomeTopBar(const QString& currentDesktop, const QString& shellSessionMode);

// The normal icon colour an XEmbed tray on `display`'s default screen suggests (DISPLAY when
// empty); none without a server, a tray or the property.
std::optional<QColor> xembedIconColor(const QByteArray& display = {});

// The window background of kdeglobals' colour scheme ("[Colors:Window]" "BackgroundNormal=r,g,b"),
// which Plasma's panels are painted with; none when the file or a readable value is missing.
std::optional<QColor> kdePanelBackground(const QString& kdeglobalsPath);
// The user's kdeglobals, whether or not it exists yet.
QString kdeglobalsPath();

// Whether the screen's pixels can be read: an X11 session. Under XWayland the root window holds
// only the X clients' own windows, not the panel.
bool panelPixelsReadable();
// A rectangle in Qt's logical pixels on a screen of `screenGeometry` (logical) and `ratio`, in the
// screen's device pixels: Qt keeps a screen's origin and scales what lies inside it.
QRect devicePixels(const QRect& logical, const QRect& screenGeometry, qreal ratio);
// The panel's colour around an icon at `icon` (device pixels of `display`'s default screen): the
// per-channel median of a ring `ringWidth` pixels wide just outside the icon, within the window on
// the screen that holds the icon (the panel). None without a server, when the icon is off the
// screen or over no window, or when the panel leaves no ring.
std::optional<QColor> panelColorAround(const QRect& icon, int ringWidth, const QByteArray& display = {});

// The clues of the running session, from its environment, X server and configuration files;
// the caller adds the panel's pixels, the portal's preference and the palette.
Clues sessionClues();

// Tells when a clue may have changed: an XEmbed tray coming up (its MANAGER message on the root
// window) or going, the tray's suggested colours changing (PropertyNotify on the tray manager
// window), and kdeglobals being written or replaced by rename (its folder is watched too, since a
// rename leaves a watch on the file behind).
class Watcher final : public QObject {
    Q_OBJECT
public:
    // Watches the X server of `display` (none when empty) and the kdeglobals at `kdeglobals` (none
    // when empty).
    Watcher(const QByteArray& display, const QString& kdeglobals, QObject* parent = nullptr);
    // The session's: DISPLAY, and kdeglobals in a Plasma session.
    explicit Watcher(QObject* parent = nullptr);
    ~Watcher() override;

Q_SIGNALS:
    void changed();

private:
    void connectServer(const QByteArray& display);
    void watchTrayOwner(uint32_t owner);
    void drainEvents();
    void disconnectServer();
    void onKdeglobalsTouched();

    xcb_connection_t* m_connection = nullptr;
    QSocketNotifier* m_notifier = nullptr;
    uint32_t m_root = 0;
    uint32_t m_managerAtom = 0;
    uint32_t m_selectionAtom = 0;
    uint32_t m_colorsAtom = 0;
    uint32_t m_trayOwner = 0;

    QFileSystemWatcher* m_files = nullptr;
    QString m_kdeglobals;
    std::optional<QColor> m_kdeBackground;
};

} // namespace TrayPanel
