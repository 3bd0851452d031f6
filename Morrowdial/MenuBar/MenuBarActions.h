#pragma once

// The tray's own actions: the About panel and quitting. Opening windows goes through
// AppNavigation, the desktop's tools through DesktopTools and web pages through AppLinks.
namespace MenuBarActions {
void showAbout();
void quitApp();
} // namespace MenuBarActions
