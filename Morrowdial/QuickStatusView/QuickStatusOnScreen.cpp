#include "QuickStatusView/QuickStatusOnScreen.h"

#include "Core/DashboardLayoutStorage.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "QuickStatus/QuickStatusMonitor.h"

void bringQuickStatusOnScreen(QuickStatusMonitor& monitor, const UserDefaults& defaults)
{
    monitor.configure(defaults.string(SettingsKeys::menuBarStyle), DashboardLayoutStorage::hasConnectionOrAudioCards(defaults));
    monitor.refresh();
}
