#include "MenuBar/MenuBarPopoverView.h"

#include "MenuBar/ActiveSessionsSheet.h"
#include "MenuBar/AppUpdateChecker.h"
#include "MenuBar/MenuBarPopoverHeader.h"
#include "MenuBar/PopoverButtons.h"
#include "MenuBar/PopoverMoreMenu.h"
#include "MenuBar/PopoverNavigation.h"
#include "MenuBar/PopoverPresenter.h"
#include "MenuBar/PopoverSheetOverlay.h"
#include "MenuBar/PopoverSummaryTiles.h"
#include "MenuBar/PopoverTimeline.h"

#include "AgentUsage/AgentLogAccessManager.h"
#include "Core/Clock.h"
#include "Store/MonitorStore.h"
#include "UI/Appearance.h"
#include "UI/OnePalette.h"

#include <QKeyEvent>
#include <QLayout>
#include <QPointer>
#include <QPainter>
#include <QShowEvent>
#include <QVBoxLayout>

MenuBarPopoverView::MenuBarPopoverView(MonitorStore& store, QuickStatusMonitor& quickStatus, QWidget* parent,
                                       MenuBarPopoverServices services)
    : QWidget(parent)
    , m_store(store)
    , m_quickStatus(quickStatus)
    , m_clock(services.clock ? *services.clock : Clock::system())
    , m_updateChecker(services.updateChecker ? *services.updateChecker : AppUpdateChecker::shared())
{
    setObjectName(QStringLiteral("menuBarPopover"));
    setFixedWidth(popoverWidth);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // It holds the keyboard when it opens and when clicked, for its shortcuts and Escape; Tab
    // passes it by, as a stop that would show nothing.
    setFocusPolicy(Qt::ClickFocus);

    m_timeline = new PopoverTimeline(m_clock, services.timelineInterval, this);
    m_navigation = new PopoverNavigation(m_updateChecker, this);
    connect(m_navigation, &PopoverNavigation::closeRequested, this, &MenuBarPopoverView::closeRequested);
    std::function<bool()> codexFolderConnected = services.codexFolderConnected
        ? std::move(services.codexFolderConnected)
        : [] { return AgentLogAccessManager::shared().location(AgentLogProvider::codex).has_value(); };
    m_presenter = new PopoverPresenter(m_store, m_clock, std::move(codexFolderConnected), *m_timeline, *this);
    connect(m_timeline, &PopoverTimeline::advanced, m_presenter, &PopoverPresenter::showTiles);
    connect(m_presenter, &PopoverPresenter::languageChanged, this, &MenuBarPopoverView::buildContent);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    connect(&AppearanceManager::shared(), &AppearanceManager::changed, this, &MenuBarPopoverView::applyAppearance);

    buildContent();
    applyAppearance();
}

MenuBarPopoverView::~MenuBarPopoverView() = default;

void MenuBarPopoverView::buildContent()
{
    // The tile that opened the sheet goes with the old content.
    m_sheetReturn.forget();
    closeSheet();
    if (m_menu) {
        // The old menu's shortcuts must not compete with the new one's until it is gone.
        m_menu->releaseShortcuts();
    }
    if (m_content) {
        // The old content may hold the sender of what led here; it goes on the next turn.
        m_content->hide();
        layout()->removeWidget(m_content);
        m_content->deleteLater();
    }
    ++m_generation;

    m_content = new PopoverContent(m_quickStatus, this);
    m_menu = new PopoverMoreMenu(*m_navigation, m_updateChecker, this, m_content->header());
    m_content->header()->moreButton()->setMenu(m_menu);
    connect(m_content->codexTile(), &QAbstractButton::clicked, m_navigation, &PopoverNavigation::openDashboardOnAgents);
    connect(m_content->activeTasksTile(), &QAbstractButton::clicked, this, &MenuBarPopoverView::openSheet);
    layout()->addWidget(m_content);
    m_presenter->setContent(m_content);
}

QMenu* MenuBarPopoverView::moreMenu() const
{
    return m_menu;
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
    const Appearance appearance = AppearanceManager::shared().current();
    setPalette(OnePalette::applicationPalette(appearance));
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

QDateTime MenuBarPopoverView::entryDate() const
{
    return m_timeline->entryDate();
}

bool MenuBarPopoverView::timelineRuns() const
{
    return m_timeline->isRunning();
}

void MenuBarPopoverView::advanceTimeline()
{
    m_timeline->advance();
}

void MenuBarPopoverView::openSheet()
{
    if (m_sheet)
        return;
    m_sheet = new ActiveSessionsSheet(m_store, m_clock, m_timeline->interval());
    m_overlay = new PopoverSheetOverlay(m_sheet, this);
    connect(m_sheet, &ActiveSessionsSheet::finished, this, &MenuBarPopoverView::closeSheet);
    m_overlay->setGeometry(rect());
    m_overlay->raise();
    m_overlay->show();
    m_sheetReturn.open(m_content->activeTasksTile(), m_overlay,
                       [content = QPointer<PopoverContent>(m_content)]() -> QWidget* {
                           return content ? content->activeTasksTile() : nullptr;
                       });
    m_sheet->doneButton()->setFocus();
}

void MenuBarPopoverView::closeSheet()
{
    if (!m_sheet)
        return;
    // Back to the tile that opened the sheet while the sheet still holds the focus: hidden with
    // it, the sheet would hand it on as if by Tab.
    if (isVisible())
        m_sheetReturn.close();
    else
        m_sheetReturn.forget();
    QWidget* focus = window()->focusWidget();
    const bool focusInSheet = m_overlay->isAncestorOf(focus);
    // The sheet's own button may be the sender; it goes on the next turn.
    m_overlay->hide();
    m_overlay->deleteLater();
    m_overlay = nullptr;
    m_sheet = nullptr;
    if (isVisible() && (focusInSheet || !focus))
        setFocus();
}

void MenuBarPopoverView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), OnePalette::canvas().resolve(AppearanceManager::shared().current()));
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
    m_timeline->start();
    m_presenter->showEverything();
    if (m_sheet)
        m_sheet->doneButton()->setFocus();
    else if (!focusWidget() || !isAncestorOf(focusWidget()))
        setFocus();
}

void MenuBarPopoverView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_timeline->stop();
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
