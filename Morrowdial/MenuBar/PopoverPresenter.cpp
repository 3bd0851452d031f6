#include "MenuBar/PopoverPresenter.h"

#include "MenuBar/MenuBarPopoverHeader.h"
#include "MenuBar/PopoverButtons.h"
#include "MenuBar/PopoverContent.h"
#include "MenuBar/PopoverSummaryTiles.h"
#include "MenuBar/PopoverTimeline.h"
#include "SectionView/ComponentGrid.h"
#include "SectionView/MonitorComponentCard.h"
#include "SectionView/QuickAndAgentCardContents.h"

#include "Core/Clock.h"
#include "Core/DashboardLayoutStorage.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "Store/MonitorStore.h"

#include <QScrollArea>

namespace {

bool storedSwitch(const QString& key)
{
    // Both switches are registered as on by the store; without the store nothing says otherwise.
    const QVariant value = UserDefaults::standard().value(key);
    return value.isValid() ? value.toBool() : true;
}

} // namespace

PopoverPresenter::PopoverPresenter(MonitorStore& store, const Clock& clock, std::function<bool()> codexFolderConnected,
                                   const PopoverTimeline& timeline, QWidget& popover)
    : QObject(&popover)
    , m_store(store)
    , m_clock(clock)
    , m_codexFolderConnected(std::move(codexFolderConnected))
    , m_timeline(timeline)
    , m_popover(popover)
{
    connect(&m_store, &MonitorStore::systemChanged, this, &PopoverPresenter::showSystem);
    connect(&m_store, &MonitorStore::cpuHistoryChanged, this, &PopoverPresenter::showHistories);
    connect(&m_store, &MonitorStore::memoryHistoryChanged, this, &PopoverPresenter::showHistories);
    connect(&m_store, &MonitorStore::networkHistoryChanged, this, &PopoverPresenter::showHistories);
    connect(&m_store, &MonitorStore::agentsChanged, this, &PopoverPresenter::showAgents);
    connect(&m_store, &MonitorStore::isRefreshingAgentsChanged, this, &PopoverPresenter::showRefreshing);
    connect(&m_store, &MonitorStore::isCleaningMemoryChanged, this, &PopoverPresenter::showCleanup);
    connect(&m_store, &MonitorStore::memoryCleanupMessageChanged, this, &PopoverPresenter::showCleanup);
    connect(&UserDefaults::standard(), &UserDefaults::changed, this, &PopoverPresenter::onSettingChanged);
}

void PopoverPresenter::setContent(PopoverContent* content)
{
    m_content = content;
    connect(content->header()->refreshButton(), &QAbstractButton::clicked, &m_store, &MonitorStore::refreshAll);
    MonitorStore* store = &m_store;
    content->grid()->setCleanMemoryHandler([store] { store->cleanMemory(); });
    showEverything();
}

void PopoverPresenter::onSettingChanged(const QString& key)
{
    if (key == SettingsKeys::appLanguage) {
        Q_EMIT languageChanged();
        return;
    }
    if (key == SettingsKeys::menuBarLayout) {
        showLayout();
        return;
    }
    // The monitoring switches and the Codex folder grant decide the Codex status line; a hidden
    // popover catches up when shown.
    if (m_popover.isVisible())
        showTiles();
}

void PopoverPresenter::showSystem()
{
    if (!m_popover.isVisible())
        return;
    m_content->header()->showSystem(m_store.system());
    m_content->grid()->showSystem(m_store.system());
}

void PopoverPresenter::showHistories()
{
    if (!m_popover.isVisible())
        return;
    m_content->grid()->showHistories({m_store.cpuHistory(), m_store.memoryHistory(), m_store.networkHistory()});
}

void PopoverPresenter::showAgents()
{
    if (!m_popover.isVisible())
        return;
    showTiles();
    m_content->grid()->setPrimaryLimitUsed(m_store.agents().primaryLimitUsedAt(m_clock.now()));
    showAgentsInCards();
}

void PopoverPresenter::showRefreshing()
{
    m_content->header()->refreshButton()->setTurned(m_store.isRefreshingAgents());
    if (!m_popover.isVisible())
        return;
    showAgentsInCards();
}

void PopoverPresenter::showCleanup()
{
    m_content->grid()->setCleanupState(m_store.isCleaningMemory(), m_store.memoryCleanupMessage());
}

void PopoverPresenter::showLayout()
{
    m_content->grid()->setLayout(DashboardLayoutStorage::load(UserDefaults::standard().data(SettingsKeys::menuBarLayout),
                                                              ComponentPlacement::menuBar));
    // Cards new to the layout get the agent state the grid does not carry.
    showAgentsInCards();
    m_content->scrollArea()->updateGeometry();
}

void PopoverPresenter::showAgentsInCards()
{
    for (MonitorComponentCard* card : m_content->grid()->cards())
        showAgentsIn(card->content(), m_store.agents(), m_store.isRefreshingAgents());
}

void PopoverPresenter::showTiles()
{
    if (!m_content)
        return;
    const PopoverSummaryTiles::CodexState state{
        .tokenMonitoringEnabled = storedSwitch(SettingsKeys::tokenMonitoringEnabled),
        .codexMonitoringEnabled = storedSwitch(SettingsKeys::codexMonitoringEnabled),
        .codexFolderConnected = m_codexFolderConnected(),
    };
    const QDateTime entryDate = m_timeline.entryDate();
    m_content->codexTile()->setTile(PopoverSummaryTiles::codexTile(m_store.agents(), state, entryDate, m_clock.now()));
    m_content->activeTasksTile()->setTile(PopoverSummaryTiles::activeTasksTile(m_store.agents(), entryDate));
}

void PopoverPresenter::showEverything()
{
    const SystemSnapshot& system = m_store.system();
    m_content->header()->showSystem(system);
    m_content->header()->refreshButton()->setTurned(m_store.isRefreshingAgents());
    m_content->grid()->showSystem(system);
    m_content->grid()->showHistories({m_store.cpuHistory(), m_store.memoryHistory(), m_store.networkHistory()});
    m_content->grid()->setPrimaryLimitUsed(m_store.agents().primaryLimitUsedAt(m_clock.now()));
    m_content->grid()->setCleanupState(m_store.isCleaningMemory(), m_store.memoryCleanupMessage());
    showLayout();
    showTiles();
}
