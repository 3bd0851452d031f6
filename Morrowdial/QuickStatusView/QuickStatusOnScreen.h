#pragma once

class QuickStatusMonitor;
class UserDefaults;

// What the Wi-Fi and audio cards do each time they come on screen: make sure the quick-status
// monitor runs as the stored menu-bar style and card layouts ask, then ask for a fresh reading.
// Both calls are harmless when monitoring already runs.
void bringQuickStatusOnScreen(QuickStatusMonitor& monitor, const UserDefaults& defaults);
