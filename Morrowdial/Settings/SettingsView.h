#pragma once
#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>

class AgentLogAccessManager;
class MonitorStore;
class QLabel;
class QStackedLayout;

// The settings pages, in sidebar order; stored under "settings.selectedPage" by raw value.
enum class SettingsPage { general, components, agents };

namespace SettingsPages {
inline constexpr std::array<SettingsPage, 3> allCases{SettingsPage::general, SettingsPage::components,
                                                      SettingsPage::agents};
QString rawValue(SettingsPage page);
// Exact, case-sensitive match; any other text is no page.
std::optional<SettingsPage> fromRawValue(const QString& rawValue);
// The page a stored text shows: the named page, else the general page.
SettingsPage shownPage(const QString& rawValue);
QString title(SettingsPage page);
QString symbol(SettingsPage page);
} // namespace SettingsPages

// What the window asks of the rest of the program.
struct SettingsServices {
    // Samples again and rescans agents, so published texts come back in a new language.
    std::function<void()> refreshAll;
    // Stops and starts the store so that it reads a new refresh interval.
    std::function<void()> restartStore;
    // Builds the menu-bar icon panel shown in the general page; nothing leaves a placeholder.
    std::function<QWidget*()> makeIconPanel;
    // Builds the general page's update-check button; nothing leaves the row without one.
    std::function<QWidget*()> makeUpdateButton;
    // Shows or hides the taskbar entry; false when the session refuses.
    std::function<bool(bool)> setTaskbarVisible;
    // Whether the program starts at login, as the desktop has it now.
    std::function<bool()> launchAtLoginEnabled;
    // Starts or stops starting at login; on failure false, with the reason in `errorText`.
    std::function<bool(bool enabled, QString* errorText)> setLaunchAtLogin;
    // The store the agents page reads and asks for scans; none: nothing detected or scanned.
    MonitorStore* store = nullptr;
    // The folder grants the agents page shows and changes; none: the shared manager.
    AgentLogAccessManager* agentAccess = nullptr;
};

// The settings window: sidebar with the page entries, a separator and the shown page. Follows
// "settings.selectedPage", "settings.appTheme" and "settings.appLanguage" while it is open. A
// page reads what it shows when it is built, and every opening of the window builds it again.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    explicit SettingsView(SettingsServices services = {}, QWidget* parent = nullptr);

    SettingsPage shownPage() const { return m_shown; }
    // The page on screen; none while the window is closed.
    QWidget* currentPage() const { return m_page; }
    QAbstractButton* navigationButton(SettingsPage page) const;
    // Whether a language rebuild is waiting for the event loop.
    bool rebuildPending() const { return m_rebuildPending; }
    // Says under the page that a settings file is held locked by another program; hidden
    // otherwise.
    QLabel* lockNotice() const { return m_lockNoticeText; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildContent();
    void showPage(bool force);
    void dropPage();
    void onSettingChanged(const QString& key);
    void applyTheme();
    void updateLockNotice();
    QString pageRawValue() const;

    SettingsServices m_services;
    QWidget* m_content = nullptr;
    QWidget* m_pageArea = nullptr;
    QWidget* m_page = nullptr;
    QWidget* m_lockNotice = nullptr;
    QLabel* m_lockNoticeText = nullptr;
    QList<QAbstractButton*> m_navigation;
    SettingsPage m_shown = SettingsPage::general;
    bool m_rebuildPending = false;
};
