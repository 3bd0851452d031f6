#pragma once

#include "UI/DashboardScrollPage.h"

#include "Core/AgentUsageSnapshot.h"
#include "Core/DashboardCardConfig.h"
#include "Core/SystemSnapshot.h"

#include <QColor>
#include <QList>
#include <QString>

class CardGridMotion;
class ComponentGrid;
class MonitorStore;
class QuickStatusMonitor;
class StatusPill;
class StatusPillRow;
class UserDefaults;
class WelcomeBanner;

// A full-size card grid that follows the store: the cards are built once per kind and handed
// every publication in place. Without a quick-status monitor the Wi-Fi and audio cards stay empty.
ComponentGrid* makeLiveComponentGrid(MonitorStore& store, QuickStatusMonitor* quickStatus, QWidget* parent = nullptr);
// Shows `layout` in a grid made by makeLiveComponentGrid; cards that are new get the current
// agent state at once.
void showLiveLayout(ComponentGrid* grid, MonitorStore& store, const DashboardLayout& layout);

// One figure of the overview's current-data row.
struct StatusPillValue {
    QString symbol;
    QString label; // Chinese source text
    QString value;
    QColor tint;
    friend bool operator==(const StatusPillValue&, const StatusPillValue&) = default;
};

// "总览": the welcome banner, four live figures and the user's dashboard cards in the stored order
// and sizes. It only reads the store and the stored layout, and follows both while it is shown.
class OverviewPage : public DashboardScrollPage {
    Q_OBJECT
public:
    explicit OverviewPage(MonitorStore& store, QuickStatusMonitor* quickStatus = nullptr, QWidget* parent = nullptr);
    OverviewPage(MonitorStore& store, QuickStatusMonitor* quickStatus, UserDefaults& defaults, QWidget* parent = nullptr);

    // CPU, memory, today's agent tokens and the thermal state, in that order.
    static QList<StatusPillValue> statusPills(const SystemSnapshot& system, const AgentUsageSnapshot& agents);

    WelcomeBanner* banner() const { return m_banner; }
    QList<StatusPill*> pills() const { return m_pills; }
    // Whether the four pills share one row (else they stand one under the other).
    bool pillsInRow() const;
    ComponentGrid* grid() const { return m_grid; }
    // Animates the cards that a layout change takes out or puts in.
    CardGridMotion* gridMotion() const { return m_motion; }

private:
    void refreshPills();
    void onSettingChanged(const QString& key);

    MonitorStore& m_store;
    UserDefaults& m_defaults;
    WelcomeBanner* m_banner = nullptr;
    StatusPillRow* m_pillRow = nullptr;
    QList<StatusPill*> m_pills;
    ComponentGrid* m_grid = nullptr;
    CardGridMotion* m_motion = nullptr;
};
