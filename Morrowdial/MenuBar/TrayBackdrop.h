#pragma once

#include "Platform/TrayPanel.h"

#include <QColor>

// What the tray icon is drawn against, weighed from the session's clues (TrayPanel): whether the
// panel is dark, and the colour the icon's accents must read on. The best clue present wins: the
// tray's suggested icon colour, the panel's own pixels, Plasma's scheme, GNOME's dark top bar, the
// portal's preference, the desktop's palette.
struct TrayBackdrop {
    // White lines read better than black ones.
    bool dark = false;
    // The panel's colour where a clue gives it, else a stand-in for a panel of that lightness.
    QColor color;

    static TrayBackdrop from(const TrayPanel::Clues& clues);
    // For a panel known only to be dark or light: the lightest dark or the darkest light panel
    // an accent is expected to read on.
    static TrayBackdrop assumed(bool dark);
    // Whether white reads better than black on `panel`.
    static bool needsLightForeground(const QColor& panel);

    friend bool operator==(const TrayBackdrop&, const TrayBackdrop&) = default;
};
