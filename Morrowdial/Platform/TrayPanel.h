#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>

#include <optional>

// Whether the panel the tray icon sits on is dark. No desktop says so directly; each offers its
// own clue, and the best one present wins:
//   1. an XEmbed tray's suggested icon colour (_NET_SYSTEM_TRAY_COLORS on the tray manager window):
//      a light icon colour means a dark panel;
//   2. in a KDE Plasma session, the panel's background in the colour scheme (kdeglobals);
//   3. in a GNOME-family session, where only the AppIndicator extension gives a tray, the top bar,
//      which is dark whatever the colour scheme;
//   4. the desktop's colour-scheme preference (the settings portal);
//   5. the lightness of the desktop's palette.
namespace TrayPanel {

struct Clues {
    std::optional<QColor> trayIconColor;
    std::optional<QColor> kdePanelBackground;
    bool gnomeSession = false;
    std::optional<bool> prefersDark;
    bool paletteDark = false;
};

bool isDark(const Clues& clues);

// XDG_CURRENT_DESKTOP is a colon-separated list ("ubuntu:GNOME"); any entry naming the desktop
// counts, in any case.
bool isKdeSession(const QString& currentDesktop);
bool isGnomeSession(const QString& currentDesktop);

// The normal icon colour an XEmbed tray on `display`'s default screen suggests (DISPLAY when
// empty); none without a server, a tray or the property.
std::optional<QColor> xembedIconColor(const QByteArray& display = {});

// The window background of kdeglobals' colour scheme ("[Colors:Window]" "BackgroundNormal=r,g,b"),
// which Plasma's panels are painted with; none when the file or a readable value is missing.
std::optional<QColor> kdePanelBackground(const QString& kdeglobalsPath);

// The clues of the running session, from its environment, X server and configuration files;
// the caller adds the portal's preference and the palette.
Clues sessionClues();

} // namespace TrayPanel
