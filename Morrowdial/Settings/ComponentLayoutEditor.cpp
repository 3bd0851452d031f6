#include "Settings/ComponentLayoutEditor.h"

#include "Core/DashboardLayoutStorage.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"

#include <algorithm>

ComponentLayoutEditor::ComponentLayoutEditor(UserDefaults& defaults, QObject* parent)
    : QObject(parent), m_defaults(defaults)
{
}

ComponentPlacement ComponentLayoutEditor::placement(Surface surface)
{
    return surface == Surface::dashboard ? ComponentPlacement::dashboard : ComponentPlacement::menuBar;
}

QString ComponentLayoutEditor::storageKey(Surface surface)
{
    return surface == Surface::dashboard ? SettingsKeys::dashboardLayout : SettingsKeys::menuBarLayout;
}

QString ComponentLayoutEditor::title(Surface surface)
{
    return surface == Surface::dashboard ? QStringLiteral("桌面仪表盘") : QStringLiteral("菜单栏弹层");
}

QString ComponentLayoutEditor::symbol(Surface surface)
{
    return surface == Surface::dashboard ? QStringLiteral("macwindow") : QStringLiteral("menubar.rectangle");
}

QString ComponentLayoutEditor::detail(Surface surface)
{
    return surface == Surface::dashboard ? QStringLiteral("应用主窗口") : QStringLiteral("点击菜单栏图标后显示的弹层");
}

int ComponentLayoutEditor::enabledCount() const
{
    return int(std::count_if(m_layout.begin(), m_layout.end(), [](const DashboardCardConfig& c) { return c.isEnabled; }));
}

void ComponentLayoutEditor::load()
{
    setLayout(DashboardLayoutStorage::load(m_defaults.data(storageKey(m_surface)), placement(m_surface)));
}

void ComponentLayoutEditor::setSurface(Surface surface)
{
    if (surface == m_surface)
        return;
    m_surface = surface;
    load();
}

void ComponentLayoutEditor::move(qint64 index, qint64 offset)
{
    const qint64 count = m_layout.size();
    // Checked before adding so that extreme offsets cannot overflow.
    if (index < 0 || index >= count || offset < -count || offset > count)
        return;
    const qint64 target = index + offset;
    if (target < 0 || target >= count)
        return;
    DashboardLayout next = m_layout;
    next.swapItemsAt(index, target);
    setLayout(next);
}

void ComponentLayoutEditor::setSize(qint64 index, DashboardCardSize size)
{
    if (index < 0 || index >= m_layout.size())
        return;
    DashboardLayout next = m_layout;
    next[index].size = size;
    setLayout(next);
}

void ComponentLayoutEditor::setEnabled(qint64 index, bool enabled)
{
    if (index < 0 || index >= m_layout.size())
        return;
    DashboardLayout next = m_layout;
    next[index].isEnabled = enabled;
    setLayout(next);
}

void ComponentLayoutEditor::restore()
{
    setLayout(DashboardLayoutStorage::defaultLayout(placement(m_surface)));
}

void ComponentLayoutEditor::setLayout(const DashboardLayout& layout)
{
    if (layout == m_layout)
        return;
    m_layout = layout;
    const QByteArray encoded = DashboardLayoutStorage::encode(m_layout);
    // An empty encoding would read back as the default layout; keep what is stored instead.
    if (!encoded.isEmpty())
        m_defaults.setData(storageKey(m_surface), encoded);
    Q_EMIT layoutChanged();
}
