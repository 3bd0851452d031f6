#pragma once

#include "Core/DashboardLayoutStorage.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"

// Stores both card layouts (dashboard and popover) as built in, with their Wi-Fi and audio cards
// on or off: off, only the systemTrio menu-bar icon needs the quick status.
inline void storeLayoutsWithConnectionAndAudio(bool on)
{
    for (ComponentPlacement placement : {ComponentPlacement::dashboard, ComponentPlacement::menuBar}) {
        DashboardLayout layout = DashboardLayoutStorage::defaultLayout(placement);
        for (DashboardCardConfig& card : layout)
            if (card.kind == MonitorComponentKind::wifi || card.kind == MonitorComponentKind::audio)
                card.isEnabled = on;
        UserDefaults::standard().setData(placement == ComponentPlacement::dashboard ? SettingsKeys::dashboardLayout
                                                                                    : SettingsKeys::menuBarLayout,
                                         DashboardLayoutStorage::encode(layout));
    }
}
