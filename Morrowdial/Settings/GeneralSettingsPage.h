#pragma once
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class SettingsGroup;
class SettingsRow;
class SegmentedControl;
class ToggleSwitch;

// What the general page asks of the rest of the program; a missing service leaves the control
// without effect (the icon panel: a placeholder).
struct GeneralSettingsServices {
    std::function<void()> restartStore;
    std::function<QWidget*()> makeIconPanel;
    // Builds the button that starts an update check; nothing leaves the row without one.
    std::function<QWidget*()> makeUpdateButton;
    // Shows or hides the taskbar entry and stores "settings.showInDock"; false when refused.
    std::function<bool(bool)> setTaskbarVisible;
    // The login start as the desktop has it now; none: off.
    std::function<bool()> launchAtLoginEnabled;
    // Turns the login start on or off; false on failure, with the reason in `errorText`.
    std::function<bool(bool enabled, QString* errorText)> setLaunchAtLogin;
};

// The general page: privacy and support, updates, the menu-bar icon panel, display and running
// options. Controls are set from the stored values with their signals blocked, so setting up a
// page never writes a setting.
class GeneralSettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit GeneralSettingsPage(GeneralSettingsServices services, QWidget* parent = nullptr);

    // The refresh options in seconds and the theme options, in picker order.
    static constexpr double kRefreshOptions[3] = {1.0, 2.0, 5.0};
    static QStringList themeValues();
    static QStringList languageValues();
    // The option to show for a stored interval; an interval that is no option selects none.
    static int refreshIndex(double seconds);
    // Whether the stored menu-bar look is the metrics look ("systemTrio" for an unknown text).
    static bool showsMetricChips(const std::optional<QString>& style);

    SegmentedControl* themePicker() const { return m_theme; }
    QComboBox* languagePicker() const { return m_language; }
    SegmentedControl* refreshPicker() const { return m_refresh; }
    ToggleSwitch* taskbarSwitch() const { return m_taskbar; }
    QWidget* metricRow() const { return m_metricRow; }
    QLabel* taskbarError() const { return m_taskbarError; }
    ToggleSwitch* loginSwitch() const { return m_login; }
    QLabel* loginError() const { return m_loginError; }
    QWidget* iconPanel() const { return m_iconPanel; }

private:
    void syncFromSettings(const QString& key);
    bool readLaunchState() const;
    void changeLaunchAtLogin(bool enabled);
    GeneralSettingsServices m_services;
    SegmentedControl* m_theme = nullptr;
    QComboBox* m_language = nullptr;
    SegmentedControl* m_refresh = nullptr;
    ToggleSwitch* m_taskbar = nullptr;
    QWidget* m_metricRow = nullptr;
    QWidget* m_metricDivider = nullptr;
    QWidget* m_taskbarErrorDivider = nullptr;
    QLabel* m_taskbarError = nullptr;
    ToggleSwitch* m_login = nullptr;
    QWidget* m_loginErrorDivider = nullptr;
    QLabel* m_loginError = nullptr;
    QWidget* m_iconPanel = nullptr;
    // The login start as last known: read when the page is built and after every change.
    bool m_launchOn = false;
};
