#pragma once

#include "UI/DashboardScrollPage.h"

#include "Core/DashboardCardConfig.h"

#include <QByteArray>

#include <cstdint>
#include <optional>

class QAbstractButton;
class SurfaceSummaryCard;
class UserDefaults;

// "组件管理": how many cards each of the two stored layouts shows, and the way to the settings
// window's components page. It reads the stored layouts again whenever either changes.
class ComponentManagementPage : public DashboardScrollPage {
    Q_OBJECT
public:
    explicit ComponentManagementPage(QWidget* parent = nullptr);
    explicit ComponentManagementPage(UserDefaults& defaults, QWidget* parent = nullptr);

    // The enabled cards of the stored layout as it loads (the placement's default when absent or
    // unreadable).
    static std::int64_t enabledCount(const std::optional<QByteArray>& data, ComponentPlacement placement);

    SurfaceSummaryCard* dashboardCard() const { return m_dashboard; }
    SurfaceSummaryCard* menuBarCard() const { return m_menuBar; }
    QAbstractButton* settingsButton() const { return m_settingsButton; }

private:
    void refreshCounts();

    UserDefaults& m_defaults;
    SurfaceSummaryCard* m_dashboard = nullptr;
    SurfaceSummaryCard* m_menuBar = nullptr;
    QAbstractButton* m_settingsButton = nullptr;
};
