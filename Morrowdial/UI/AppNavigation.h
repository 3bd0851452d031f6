#pragma once

#include <QObject>
#include <QString>

#include <optional>

// The in-process requests to show one of the program's windows. Pages and views ask here; the
// application answers by showing the window (it connects to the signals).
class AppNavigation : public QObject {
    Q_OBJECT
public:
    static AppNavigation& shared();

    // Asks for the settings window on the page it shows.
    void openSettings();
    // Stores `page` under "settings.selectedPage" when given, then asks for the settings window.
    void openSettingsPage(const std::optional<QString>& page);
    // Asks for the dashboard window.
    void showDashboard();

Q_SIGNALS:
    // The settings window's owner shows it and brings it forward.
    void settingsRequested();
    // The in-process show-dashboard request; it carries nothing.
    void showDashboardRequested();

private:
    AppNavigation() = default;
};
