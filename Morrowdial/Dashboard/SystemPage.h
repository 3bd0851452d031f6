#pragma once

#include "UI/DashboardScrollPage.h"

#include "Core/DashboardCardConfig.h"

class ComponentGrid;
class MonitorStore;
class ResourceSummaryStrip;

// "系统资源": the four-figure strip and every system card but Wi-Fi and audio, in a fixed layout
// that ignores the user's dashboard layout.
class SystemResourcesPage : public DashboardScrollPage {
    Q_OBJECT
public:
    explicit SystemResourcesPage(MonitorStore& store, QWidget* parent = nullptr);

    // cpu, memory, disk, battery, network (large) and fan, all enabled; never stored.
    static DashboardLayout systemLayout();

    ResourceSummaryStrip* strip() const { return m_strip; }
    ComponentGrid* grid() const { return m_grid; }

private:
    ResourceSummaryStrip* m_strip = nullptr;
    ComponentGrid* m_grid = nullptr;
};
