#include "Dashboard/SystemPage.h"

#include "Dashboard/DashboardPageViews.h"
#include "Dashboard/OverviewPage.h"
#include "SectionView/ComponentGrid.h"

#include "Core/MonitorComponentKind.h"
#include "Store/MonitorStore.h"
#include "UI/ShadowBleed.h"

#include <QVBoxLayout>

DashboardLayout SystemResourcesPage::systemLayout()
{
    DashboardLayout layout;
    for (MonitorComponentKind kind : allMonitorComponentKinds) {
        if (category(kind) != MonitorComponentCategory::system || kind == MonitorComponentKind::wifi
            || kind == MonitorComponentKind::audio)
            continue;
        const DashboardCardSize size = kind == MonitorComponentKind::network ? DashboardCardSize::large : DashboardCardSize::small;
        layout.append(DashboardCardConfig{kind, size, true});
    }
    return layout;
}

SystemResourcesPage::SystemResourcesPage(MonitorStore& store, QWidget* parent)
    : DashboardScrollPage(QStringLiteral("系统资源"), QStringLiteral("CPU、内存、磁盘、电池、网络和散热"), new QWidget, parent)
{
    auto* column = new QVBoxLayout(content());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);
    m_strip = new ResourceSummaryStrip([&store] { return store.system(); }, content());
    column->addWidget(m_strip);
    // The system cards have contents of their own: no quick-status monitor is needed.
    m_grid = makeLiveComponentGrid(store, nullptr, content());
    showLiveLayout(m_grid, store, systemLayout());
    ShadowBleed::addWidget(column, m_grid, m_grid->shadowBleed());
    connect(&store, &MonitorStore::systemChanged, m_strip, &ResourceSummaryStrip::refresh);
}
