#include "Dashboard/OverviewPage.h"

#include "Dashboard/CardGridMotion.h"
#include "Dashboard/DashboardPageViews.h"
#include "Dashboard/StatusPill.h"
#include "Dashboard/WelcomeBanner.h"
#include "SectionView/ComponentGrid.h"
#include "UI/ShadowBleed.h"
#include "SectionView/MonitorComponentCard.h"
#include "SectionView/QuickAndAgentCardContents.h"
#include "SectionView/AgentCards.h"

#include "Core/Clock.h"
#include "Core/DashboardLayoutStorage.h"
#include "Core/MetricFormatter.h"
#include "Store/MonitorStore.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "UI/OnePalette.h"

#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// The four pills side by side while they fit at their natural width, else one under the other at
// full width.
class StatusPillRow : public QWidget {
public:
    static constexpr int rowSpacing = 12;
    static constexpr int columnSpacing = 10;

    explicit StatusPillRow(QWidget* parent) : QWidget(parent)
    {
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    void add(StatusPill* pill)
    {
        pill->setParent(this);
        m_pills.append(pill);
    }

    bool fitsInRow(int width) const
    {
        int natural = rowSpacing * int(std::max<qsizetype>(0, m_pills.size() - 1));
        for (const StatusPill* pill : m_pills)
            natural += pill->sizeHint().width();
        return natural <= width;
    }

    bool isRow() const { return fitsInRow(width()); }

    // A value changed: the natural widths may have too.
    void valuesChanged()
    {
        updateGeometry();
        arrange();
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        if (fitsInRow(width))
            return pillHeight();
        return int(m_pills.size()) * pillHeight() + columnSpacing * int(std::max<qsizetype>(0, m_pills.size() - 1));
    }
    QSize sizeHint() const override
    {
        int natural = rowSpacing * int(std::max<qsizetype>(0, m_pills.size() - 1));
        for (const StatusPill* pill : m_pills)
            natural += pill->sizeHint().width();
        return QSize(natural, pillHeight());
    }
    QSize minimumSizeHint() const override { return QSize(0, pillHeight()); }

protected:
    void resizeEvent(QResizeEvent*) override { arrange(); }

private:
    int pillHeight() const
    {
        int height = 48;
        for (const StatusPill* pill : m_pills)
            height = std::max(height, pill->sizeHint().height());
        return height;
    }

    void arrange()
    {
        if (m_pills.isEmpty())
            return;
        const int count = int(m_pills.size());
        const int height = pillHeight();
        if (fitsInRow(width())) {
            const qreal each = qreal(width() - rowSpacing * (count - 1)) / count;
            for (int i = 0; i < count; ++i) {
                const int left = int(std::round(i * (each + rowSpacing)));
                const int right = int(std::round(i * (each + rowSpacing) + each));
                m_pills[i]->setGeometry(left, 0, right - left, height);
            }
        } else {
            for (int i = 0; i < count; ++i)
                m_pills[i]->setGeometry(0, i * (height + columnSpacing), width(), height);
        }
    }

    QList<StatusPill*> m_pills;
};

namespace {

void showAgentsOnCards(ComponentGrid* grid, const MonitorStore& store)
{
    // The limits card's status follows the share as its rows show it: none once reset.
    grid->setPrimaryLimitUsed(store.agents().primaryLimitUsedAt(Clock::system().now()));
    for (MonitorComponentCard* card : grid->cards())
        showAgentsIn(card->content(), store.agents(), store.isRefreshingAgents());
}

MonitorHistories historiesOf(const MonitorStore& store)
{
    return MonitorHistories{store.cpuHistory(), store.memoryHistory(), store.networkHistory()};
}

// A heading over a body. A grid reaches beyond its cell for its cards' shadows; the section
// holding it is added as a shadow container so that it has that room.
QWidget* section(const QString& title, const QString& subtitle, QWidget* body, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(11);
    column->addWidget(new SectionHeading(title, subtitle, box), 0, Qt::AlignLeft);
    body->setParent(box);
    if (auto* grid = qobject_cast<ComponentGrid*>(body))
        ShadowBleed::addWidget(column, grid, grid->shadowBleed());
    else
        column->addWidget(body);
    return box;
}

} // namespace

ComponentGrid* makeLiveComponentGrid(MonitorStore& store, QuickStatusMonitor* quickStatus, QWidget* parent)
{
    auto* grid = new ComponentGrid(false, parent);
    grid->setContentFactory([quickStatus](const DashboardCardConfig& config, bool compact) -> CardContentView* {
        if (quickStatus)
            return makeQuickAndAgentCardContent(config, compact, *quickStatus);
        CardContentView* content = nullptr;
        if (config.kind == MonitorComponentKind::agentTokens)
            content = new AgentTokensCardContent;
        else if (config.kind == MonitorComponentKind::agentLimits)
            content = new AgentLimitsCardContent;
        if (content)
            content->setCardSize(compact, config.size == DashboardCardSize::small);
        return content;
    });
    grid->showSystem(store.system());
    grid->showHistories(historiesOf(store));
    grid->setCleanupState(store.isCleaningMemory(), store.memoryCleanupMessage());
    grid->setCleanMemoryHandler([&store] { store.cleanMemory(); });

    QObject::connect(&store, &MonitorStore::systemChanged, grid, [grid, &store] { grid->showSystem(store.system()); });
    const auto histories = [grid, &store] { grid->showHistories(historiesOf(store)); };
    QObject::connect(&store, &MonitorStore::cpuHistoryChanged, grid, histories);
    QObject::connect(&store, &MonitorStore::memoryHistoryChanged, grid, histories);
    QObject::connect(&store, &MonitorStore::networkHistoryChanged, grid, histories);
    const auto agents = [grid, &store] { showAgentsOnCards(grid, store); };
    QObject::connect(&store, &MonitorStore::agentsChanged, grid, agents);
    QObject::connect(&store, &MonitorStore::isRefreshingAgentsChanged, grid, agents);
    const auto cleanup = [grid, &store] { grid->setCleanupState(store.isCleaningMemory(), store.memoryCleanupMessage()); };
    QObject::connect(&store, &MonitorStore::isCleaningMemoryChanged, grid, cleanup);
    QObject::connect(&store, &MonitorStore::memoryCleanupMessageChanged, grid, cleanup);
    return grid;
}

void showLiveLayout(ComponentGrid* grid, MonitorStore& store, const DashboardLayout& layout)
{
    grid->setLayout(layout);
    showAgentsOnCards(grid, store);
}

QList<StatusPillValue> OverviewPage::statusPills(const SystemSnapshot& system, const AgentUsageSnapshot& agents)
{
    return {
        {QStringLiteral("cpu"), QStringLiteral("CPU"), MetricFormatter::percent(system.cpuUsage), OnePalette::blue()},
        {QStringLiteral("memorychip"), QStringLiteral("内存"), MetricFormatter::percent(system.memoryUsage),
         OnePalette::lavender()},
        {QStringLiteral("sparkles"), QStringLiteral("今日 Token"), MetricFormatter::tokens(agents.todayMetrics.totalTokens),
         OnePalette::coral()},
        {QStringLiteral("thermometer.medium"), QStringLiteral("热状态"), system.thermalState, OnePalette::mint()},
    };
}

OverviewPage::OverviewPage(MonitorStore& store, QuickStatusMonitor* quickStatus, QWidget* parent)
    : OverviewPage(store, quickStatus, UserDefaults::standard(), parent)
{
}

OverviewPage::OverviewPage(MonitorStore& store, QuickStatusMonitor* quickStatus, UserDefaults& defaults, QWidget* parent)
    : DashboardScrollPage(QStringLiteral("总览"), QStringLiteral("CPU、内存、磁盘和 Agent Token"), new QWidget, parent)
    , m_store(store)
    , m_defaults(defaults)
{
    auto* column = new QVBoxLayout(content());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);

    m_banner = new WelcomeBanner(DailyNote::today(), content());
    column->addWidget(m_banner);

    m_pillRow = new StatusPillRow(nullptr);
    for (const StatusPillValue& value : statusPills(store.system(), store.agents())) {
        auto* pill = new StatusPill(value.symbol, value.label, value.value, value.tint);
        m_pillRow->add(pill);
        m_pills.append(pill);
    }
    column->addWidget(section(QStringLiteral("当前数据"), QStringLiteral("最近一次采样"), m_pillRow, content()));

    m_grid = makeLiveComponentGrid(store, quickStatus);
    showLiveLayout(m_grid, store,
                   DashboardLayoutStorage::load(defaults.data(SettingsKeys::dashboardLayout), ComponentPlacement::dashboard));
    m_motion = new CardGridMotion(m_grid);
    QWidget* cards = section(QStringLiteral("监控组件"), QStringLiteral("可在组件管理中调整顺序和尺寸"), m_grid, content());
    ShadowBleed::addContainer(column, cards, m_grid->shadowBleed());

    connect(&store, &MonitorStore::systemChanged, this, &OverviewPage::refreshPills);
    connect(&store, &MonitorStore::agentsChanged, this, &OverviewPage::refreshPills);
    connect(&defaults, &UserDefaults::changed, this, &OverviewPage::onSettingChanged);
}

bool OverviewPage::pillsInRow() const
{
    return m_pillRow->isRow();
}

void OverviewPage::refreshPills()
{
    const QList<StatusPillValue> values = statusPills(m_store.system(), m_store.agents());
    for (int i = 0; i < m_pills.size() && i < values.size(); ++i)
        m_pills[i]->setValue(values[i].value);
    m_pillRow->valuesChanged();
}

void OverviewPage::onSettingChanged(const QString& key)
{
    if (key != SettingsKeys::dashboardLayout)
        return;
    const DashboardLayout layout =
        DashboardLayoutStorage::load(m_defaults.data(SettingsKeys::dashboardLayout), ComponentPlacement::dashboard);
    m_motion->change([this, &layout] { showLiveLayout(m_grid, m_store, layout); });
}
