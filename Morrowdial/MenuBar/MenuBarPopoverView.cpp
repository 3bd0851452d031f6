#include "MenuBar/MenuBarPopoverView.h"

#include "MenuBar/ActiveSessionsSheet.h"
#include "MenuBar/AppUpdateChecker.h"
#include "MenuBar/MenuBarActions.h"
#include "UI/AppNavigation.h"
#include "MenuBar/MenuBarPopoverHeader.h"
#include "MenuBar/PopoverButtons.h"
#include "MenuBar/PopoverSummaryTiles.h"
#include "SectionView/ComponentGrid.h"
#include "SectionView/MonitorComponentCard.h"
#include "SectionView/QuickAndAgentCardContents.h"

#include "AgentUsage/AgentLogAccessManager.h"
#include "Core/Clock.h"
#include "Core/DashboardLayoutStorage.h"
#include "Core/L10n.h"
#include "Store/MonitorStore.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "QuickStatus/QuickStatusMonitor.h"
#include "UI/Appearance.h"
#include "UI/OnePalette.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

Appearance currentAppearance()
{
    return AppearanceManager::shared().current();
}

// The hairline under the header.
class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), PopoverButtonStyles::primary(currentAppearance(), 0.1 * 0.5));
    }
};

// The scroll area asks for its content's height, kept between the popover's bounds.
class PopoverScrollArea : public QScrollArea {
public:
    explicit PopoverScrollArea(QWidget* parent) : QScrollArea(parent)
    {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        viewport()->setAutoFillBackground(false);
        setMinimumHeight(MenuBarPopoverView::minimumScrollHeight);
        setMaximumHeight(MenuBarPopoverView::maximumScrollHeight);
    }

    QSize sizeHint() const override
    {
        const int content = widget() ? widget()->heightForWidth(MenuBarPopoverView::popoverWidth) : 0;
        return QSize(MenuBarPopoverView::popoverWidth,
                     std::clamp(content, MenuBarPopoverView::minimumScrollHeight, MenuBarPopoverView::maximumScrollHeight));
    }
};

bool storedSwitch(const QString& key)
{
    // Both switches are registered as on by the store; without the store nothing says otherwise.
    const QVariant value = UserDefaults::standard().value(key);
    return value.isValid() ? value.toBool() : true;
}

} // namespace

// The sheet over the popover: a dimmed backdrop that takes every click, with the sheet centred.
class MenuBarPopoverView::SheetOverlay : public QWidget {
public:
    SheetOverlay(ActiveSessionsSheet* sheet, QWidget* parent) : QWidget(parent), m_sheet(sheet)
    {
        sheet->setParent(this);
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        m_sheet->move((width() - m_sheet->width()) / 2, std::max(0, (height() - m_sheet->height()) / 2));
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(rect(), QColor(0, 0, 0, currentAppearance() == Appearance::Dark ? 110 : 60));
        // A soft edge so the sheet stands off the dimmed popover.
        const QRectF sheet = QRectF(m_sheet->geometry()).adjusted(-1, -1, 1, 1);
        QPainterPath edge;
        edge.addRoundedRect(sheet, 13, 13);
        painter.fillPath(edge, PopoverButtonStyles::primary(currentAppearance(), 0.12));
    }
    // Clicks beside the sheet go nowhere, as with any sheet.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }

private:
    ActiveSessionsSheet* m_sheet;
};

MenuBarPopoverView::MenuBarPopoverView(MonitorStore& store, QuickStatusMonitor& quickStatus, QWidget* parent,
                                       MenuBarPopoverServices services)
    : QWidget(parent)
    , m_store(store)
    , m_quickStatus(quickStatus)
    , m_clock(services.clock ? *services.clock : Clock::system())
    , m_codexFolderConnected(services.codexFolderConnected ? std::move(services.codexFolderConnected) : [] {
        return AgentLogAccessManager::shared().location(AgentLogProvider::codex).has_value();
    })
    , m_updateChecker(services.updateChecker ? *services.updateChecker : AppUpdateChecker::shared())
{
    setObjectName(QStringLiteral("menuBarPopover"));
    setFixedWidth(popoverWidth);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);

    m_timeline.setInterval(services.timelineInterval);
    connect(&m_timeline, &QTimer::timeout, this, &MenuBarPopoverView::advanceTimeline);
    m_entryDate = m_clock.now();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    connect(&m_store, &MonitorStore::systemChanged, this, &MenuBarPopoverView::showSystem);
    connect(&m_store, &MonitorStore::cpuHistoryChanged, this, &MenuBarPopoverView::showHistories);
    connect(&m_store, &MonitorStore::memoryHistoryChanged, this, &MenuBarPopoverView::showHistories);
    connect(&m_store, &MonitorStore::networkHistoryChanged, this, &MenuBarPopoverView::showHistories);
    connect(&m_store, &MonitorStore::agentsChanged, this, &MenuBarPopoverView::showAgents);
    connect(&m_store, &MonitorStore::isRefreshingAgentsChanged, this, &MenuBarPopoverView::showRefreshing);
    connect(&m_store, &MonitorStore::isCleaningMemoryChanged, this, &MenuBarPopoverView::showCleanup);
    connect(&m_store, &MonitorStore::memoryCleanupMessageChanged, this, &MenuBarPopoverView::showCleanup);
    connect(&UserDefaults::standard(), &UserDefaults::changed, this, &MenuBarPopoverView::onSettingChanged);
    connect(&AppearanceManager::shared(), &AppearanceManager::changed, this, &MenuBarPopoverView::applyAppearance);
    connect(&m_updateChecker, &AppUpdateChecker::isCheckingChanged, this, [this] {
        if (!m_checkForUpdates)
            return;
        const bool checking = m_updateChecker.isChecking();
        m_checkForUpdates->setText(L10n::string(checking ? QStringLiteral("正在检查更新…") : QStringLiteral("检查更新…")));
        m_checkForUpdates->setEnabled(!checking);
    });

    buildContent();
    applyAppearance();
}

MenuBarPopoverView::~MenuBarPopoverView() = default;

void MenuBarPopoverView::buildContent()
{
    closeSheet();
    if (m_menu) {
        // The old menu's shortcuts must not compete with the new one's until it is gone.
        for (QAction* action : m_menu->actions())
            removeAction(action);
    }
    if (m_content) {
        // The old content may hold the sender of what led here; it goes on the next turn.
        m_content->hide();
        layout()->removeWidget(m_content);
        m_content->deleteLater();
    }
    ++m_generation;

    m_content = new QWidget(this);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_header = new MenuBarPopoverHeader(m_content);
    connect(m_header->refreshButton(), &QAbstractButton::clicked, &m_store, &MonitorStore::refreshAll);
    m_menu = buildMenu(m_header);
    m_header->moreButton()->setMenu(m_menu);
    column->addWidget(m_header);
    column->addWidget(new Divider(m_content));

    m_scroll = new PopoverScrollArea(m_content);
    auto* inner = new QWidget;
    inner->setAutoFillBackground(false);
    auto* stack = new QVBoxLayout(inner);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(13);

    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(10);
    m_codexTile = new PopoverSummaryTile(inner);
    m_activeTile = new PopoverSummaryTile(inner);
    tiles->addWidget(m_codexTile, 1, Qt::AlignVCenter);
    tiles->addWidget(m_activeTile, 1, Qt::AlignVCenter);
    connect(m_codexTile, &QAbstractButton::clicked, this, &MenuBarPopoverView::openDashboardOnAgents);
    connect(m_activeTile, &QAbstractButton::clicked, this, &MenuBarPopoverView::openSheet);
    stack->addLayout(tiles);

    m_grid = new ComponentGrid(true, inner);
    QuickStatusMonitor* quickStatus = &m_quickStatus;
    m_grid->setContentFactory([quickStatus](const DashboardCardConfig& config, bool compact) {
        return makeQuickAndAgentCardContent(config, compact, *quickStatus);
    });
    MonitorStore* store = &m_store;
    m_grid->setCleanMemoryHandler([store] { store->cleanMemory(); });
    stack->addWidget(m_grid);
    stack->addStretch(1);
    m_scroll->setWidget(inner);
    // The popover's height follows the content: whenever it lays out anew, ask again.
    inner->installEventFilter(this);
    column->addWidget(m_scroll, 1);

    layout()->addWidget(m_content);
    showEverything();
}

QMenu* MenuBarPopoverView::buildMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setAttribute(Qt::WA_WindowPropagation);

    // The shortcuts also work while the popover itself has the keyboard.
    const auto add = [this, menu](const QString& key, const QKeySequence& shortcut, void (MenuBarPopoverView::*slot)()) {
        QAction* action = menu->addAction(L10n::string(key));
        if (!shortcut.isEmpty()) {
            action->setShortcut(shortcut);
            action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            addAction(action);
        }
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    add(QStringLiteral("打开仪表盘"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), &MenuBarPopoverView::openDashboard);
    add(QStringLiteral("设置…"), QKeySequence(Qt::CTRL | Qt::Key_Comma), &MenuBarPopoverView::openSettings);
    menu->addSeparator();
    add(QStringLiteral("关于 Morrowdial"), QKeySequence(), &MenuBarPopoverView::showAbout);
    const bool checking = m_updateChecker.isChecking();
    m_checkForUpdates = add(checking ? QStringLiteral("正在检查更新…") : QStringLiteral("检查更新…"), QKeySequence(),
                            &MenuBarPopoverView::checkForUpdates);
    m_checkForUpdates->setEnabled(!checking);
    add(QStringLiteral("退出 Morrowdial"), QKeySequence(Qt::CTRL | Qt::Key_Q), &MenuBarPopoverView::quit);
    return menu;
}

QList<QAction*> MenuBarPopoverView::menuActions() const
{
    return m_menu ? m_menu->actions() : QList<QAction*>{};
}

QSize MenuBarPopoverView::sizeHint() const
{
    const QSize content = m_content ? m_content->sizeHint() : QSize(popoverWidth, 0);
    return QSize(popoverWidth, content.height());
}

void MenuBarPopoverView::applyAppearance()
{
    // Controls without colours of their own (the sheet's button, scroll bars, the menu) take the
    // appearance from here.
    const Appearance appearance = currentAppearance();
    setPalette(OnePalette::windowColors(palette(), appearance));
    // Thin scroll bars that keep out of the way, as overlay scrollers do.
    const QColor handle = PopoverButtonStyles::primary(appearance, 0.28);
    setStyleSheet(QStringLiteral("QAbstractScrollArea, QAbstractScrollArea > QWidget#qt_scrollarea_viewport,"
                                 " QAbstractScrollArea > QWidget > QWidget { background: transparent; border: none; }"
                                 "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px 1px 2px 0; }"
                                 "QScrollBar::handle:vertical { background: rgba(%1, %2, %3, %4); border-radius: 3px; min-height: 28px; }"
                                 "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                                 "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
                      .arg(handle.red())
                      .arg(handle.green())
                      .arg(handle.blue())
                      .arg(handle.alpha()));
    update();
}

void MenuBarPopoverView::onSettingChanged(const QString& key)
{
    if (key == SettingsKeys::appLanguage) {
        buildContent();
        return;
    }
    if (key == SettingsKeys::menuBarLayout) {
        showLayout();
        return;
    }
    // The monitoring switches and the Codex folder grant decide the Codex status line; a hidden
    // popover catches up when shown.
    if (isVisible())
        showTiles();
}

void MenuBarPopoverView::showSystem()
{
    if (!isVisible())
        return;
    m_header->showSystem(m_store.system());
    m_grid->showSystem(m_store.system());
}

void MenuBarPopoverView::showHistories()
{
    if (!isVisible())
        return;
    m_grid->showHistories({m_store.cpuHistory(), m_store.memoryHistory(), m_store.networkHistory()});
}

void MenuBarPopoverView::showAgents()
{
    if (!isVisible())
        return;
    showTiles();
    m_grid->setPrimaryLimitUsed(m_store.agents().primaryLimitUsed);
    for (MonitorComponentCard* card : m_grid->cards())
        showAgentsIn(card->content(), m_store.agents(), m_store.isRefreshingAgents());
}

void MenuBarPopoverView::showRefreshing()
{
    m_header->refreshButton()->setTurned(m_store.isRefreshingAgents());
    if (!isVisible())
        return;
    for (MonitorComponentCard* card : m_grid->cards())
        showAgentsIn(card->content(), m_store.agents(), m_store.isRefreshingAgents());
}

void MenuBarPopoverView::showCleanup()
{
    m_grid->setCleanupState(m_store.isCleaningMemory(), m_store.memoryCleanupMessage());
}

void MenuBarPopoverView::showLayout()
{
    m_grid->setLayout(DashboardLayoutStorage::load(UserDefaults::standard().data(SettingsKeys::menuBarLayout),
                                                   ComponentPlacement::menuBar));
    // Cards new to the layout get the agent state the grid does not carry.
    for (MonitorComponentCard* card : m_grid->cards())
        showAgentsIn(card->content(), m_store.agents(), m_store.isRefreshingAgents());
    m_scroll->updateGeometry();
}

void MenuBarPopoverView::showTiles()
{
    if (!m_codexTile)
        return;
    const PopoverSummaryTiles::CodexState state{
        .tokenMonitoringEnabled = storedSwitch(SettingsKeys::tokenMonitoringEnabled),
        .codexMonitoringEnabled = storedSwitch(SettingsKeys::codexMonitoringEnabled),
        .codexFolderConnected = m_codexFolderConnected(),
    };
    m_codexTile->setTile(PopoverSummaryTiles::codexTile(m_store.agents(), state, m_entryDate, m_clock.now()));
    m_activeTile->setTile(PopoverSummaryTiles::activeTasksTile(m_store.agents(), m_entryDate));
}

void MenuBarPopoverView::showEverything()
{
    m_header->showSystem(m_store.system());
    m_header->refreshButton()->setTurned(m_store.isRefreshingAgents());
    m_grid->showSystem(m_store.system());
    m_grid->showHistories({m_store.cpuHistory(), m_store.memoryHistory(), m_store.networkHistory()});
    m_grid->setPrimaryLimitUsed(m_store.agents().primaryLimitUsed);
    m_grid->setCleanupState(m_store.isCleaningMemory(), m_store.memoryCleanupMessage());
    showLayout();
    showTiles();
}

void MenuBarPopoverView::advanceTimeline()
{
    m_entryDate = m_clock.now();
    showTiles();
}

void MenuBarPopoverView::openSheet()
{
    if (m_sheet)
        return;
    m_sheet = new ActiveSessionsSheet(m_store, m_clock, m_timeline.intervalAsDuration());
    m_overlay = new SheetOverlay(m_sheet, this);
    connect(m_sheet, &ActiveSessionsSheet::finished, this, &MenuBarPopoverView::closeSheet);
    m_overlay->setGeometry(rect());
    m_overlay->raise();
    m_overlay->show();
    m_sheet->doneButton()->setFocus();
}

void MenuBarPopoverView::closeSheet()
{
    if (!m_sheet)
        return;
    // The sheet's own button may be the sender; it goes on the next turn.
    m_overlay->hide();
    m_overlay->deleteLater();
    m_overlay = nullptr;
    m_sheet = nullptr;
    if (isVisible())
        setFocus();
}

void MenuBarPopoverView::openDashboardOnAgents()
{
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setString(SettingsKeys::agentUsageRange, QStringLiteral("week"));
    defaults.setString(SettingsKeys::dashboardDestination, QStringLiteral("agents"));
    Q_EMIT closeRequested();
    AppNavigation::shared().showDashboard();
}

void MenuBarPopoverView::openDashboard()
{
    Q_EMIT closeRequested();
    AppNavigation::shared().showDashboard();
}

void MenuBarPopoverView::openSettings()
{
    Q_EMIT closeRequested();
    AppNavigation::shared().openSettingsPage(std::nullopt);
}

void MenuBarPopoverView::showAbout()
{
    Q_EMIT closeRequested();
    // The About box runs its own loop; let the popover finish closing first.
    QTimer::singleShot(0, &AppNavigation::shared(), [] { MenuBarActions::showAbout(); });
}

void MenuBarPopoverView::checkForUpdates()
{
    Q_EMIT closeRequested();
    m_updateChecker.check();
}

void MenuBarPopoverView::quit()
{
    MenuBarActions::quitApp();
}

bool MenuBarPopoverView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::LayoutRequest && m_scroll && watched == m_scroll->widget())
        m_scroll->updateGeometry();
    return QWidget::eventFilter(watched, event);
}

void MenuBarPopoverView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), OnePalette::canvas().resolve(currentAppearance()));
}

void MenuBarPopoverView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_overlay)
        m_overlay->setGeometry(rect());
}

void MenuBarPopoverView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_store.start();
    m_entryDate = m_clock.now();
    m_timeline.start();
    showEverything();
    if (m_sheet)
        m_sheet->doneButton()->setFocus();
    else if (!focusWidget() || !isAncestorOf(focusWidget()))
        setFocus();
}

void MenuBarPopoverView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_timeline.stop();
}

void MenuBarPopoverView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && m_sheet) {
        closeSheet();
        event->accept();
        return;
    }
    event->ignore();
}
