#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>

#include <optional>

struct xcb_connection_t;

// What the session tells about the panel the tray icon sits on. No desktop says directly whether
// it is dark; each offers its own clue (MenuBar's TrayBackdrop weighs them):
//   - an XEmbed tray's suggested icon colour (_NET_SYSTEM_TRAY_COLORS on the tray manager window);
//   - where the tray suggests none, the panel's own pixels around the icon (TrayPanelPixels.h);
//   - in a KDE Plasma session, the panel's background in the colour scheme (kdeglobals);
//   - in GNOME Shell's own session, where only the AppIndicator extension gives a tray, the top
//     bar, which is dark whatever the colour scheme;
//   - the desktop's colour-scheme preference (the settings portal);
//   - the lightness of the desktop's palette.
// TrayPanelWatcher.h tells when one of them may have changed.
namespace TrayPanel {

struct Clues {
    std::optional<QColor> trayIconColor;
    // The median colour of a thin ring of the panel just outside the icon.
    std::optional<QColor> panelPixels;
    std::optional<QColor> kdePanelBackground;
    bool darkGnomeTopBar = false;
    std::optional<bool> prefersDark;
    bool paletteDark = false;

    friend bool operator==(const Clues&, const Clues&) = default;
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
// The same on a connection the caller holds, for its screen `screenNumber`; replies are waited for
// with xcb's own calls, which may queue events on the connection.
std::optional<QColor> xembedIconColor(xcb_connection_t* c, int screenNumber);

// A colour scheme's settings file is a few kilobytes; anything far larger is not one.
inline constexpr qint64 kKdeglobalsLimit = 256 * 1024;
// The window background of kdeglobals' colour scheme ("[Colors:Window]" "BackgroundNormal=r,g,b"),
// which Plasma's panels are painted with; none when the file is missing, is not a regular file or
// is larger than kKdeglobalsLimit, or holds no readable value. Never waits on what stands there.
std::optional<QColor> kdePanelBackground(const QString& kdeglobalsPath);
// The user's kdeglobals, whether or not it exists yet.
QString kdeglobalsPath();

// The clues of the running session, from its environment and configuration files; the caller adds
// the tray's suggested colour and the panel's pixels (read on a connection it holds, such as a
// Watcher's), the portal's preference and the palette.
Clues sessionClues();

} // namespace TrayPanel
