#include "MenuBar/TrayBackdrop.h"

#include "Core/Color.h"

TrayBackdrop TrayBackdrop::assumed(bool dark)
{
    return {dark, dark ? QColor(0x33, 0x33, 0x33) : QColor(0xCC, 0xCC, 0xCC)};
}

bool TrayBackdrop::needsLightForeground(const QColor& panel)
{
    return Color::contrastRatio(Qt::white, panel) > Color::contrastRatio(Qt::black, panel);
}

TrayBackdrop TrayBackdrop::from(const TrayPanel::Clues& clues)
{
    // A light icon colour means a dark panel.
    if (clues.trayIconColor)
        return assumed(clues.trayIconColor->lightnessF() >= 0.5);
    // Judged by contrast, not lightness: a saturated yellow panel is light to the eye.
    if (const std::optional<QColor> panel = clues.panelPixels ? clues.panelPixels : clues.kdePanelBackground)
        return {needsLightForeground(*panel), *panel};
    if (clues.darkGnomeTopBar)
        return assumed(true);
    if (clues.prefersDark)
        return assumed(*clues.prefersDark);
    return assumed(clues.paletteDark);
}
