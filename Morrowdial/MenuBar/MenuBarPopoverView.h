#pragma once

#include "MenuBar/PopoverContent.h"
#include "UI/KeyboardFocus.h"

#include <QDateTime>
#include <QWidget>

#include <chrono>
#include <functional>

class ActiveSessionsSheet;
class AppUpdateChecker;
class Clock;
class ComponentGrid;
class MenuBarPopoverHeader;
class MonitorStore;
class PopoverMoreMenu;
class PopoverNavigation;
class PopoverPresenter;
class PopoverSheetOverlay;
class PopoverSummaryTile;
class PopoverTimeline;
class QAction;
class QMenu;
class QScrollArea;
class QuickStatusMonitor;

// What the popover reads besides the store and the quick-status monitor; each empty member
// means the process-wide one.
struct MenuBarPopoverServices {
    const Clock* clock = nullptr;
    // Whether Codex has a usable authorized folder; read anew at every redraw of the tiles.
    std::function<bool()> codexFolderConnected;
    AppUpdateChecker* updateChecker = nullptr;
    // The summary tiles' and the sessions sheet's timeline step.
    std::chrono::milliseconds timelineInterval = std::chrono::seconds(15);
};

// The tray popover: the content (header, two summary tiles, the compact card grid of the
// menu-bar layout) with its "更多" menu and, over them, the active-sessions sheet when it is open.
// The canvas is painted opaque; the width is fixed and the height follows the content between
// the scroll area's bounds.
//
// Each show starts the store and a fresh 15-second timeline; while hidden the view does no
// drawing work and catches up when shown again. Choosing another language rebuilds the content
// and closes the sheet. Escape closes an open sheet and is accepted; otherwise it is ignored so
// that the host closes the popover.
class MenuBarPopoverView : public QWidget {
    Q_OBJECT
public:
    static constexpr int popoverWidth = PopoverContent::fixedWidth;
    static constexpr int minimumScrollHeight = PopoverContent::minimumScrollHeight;
    static constexpr int maximumScrollHeight = PopoverContent::maximumScrollHeight;

    MenuBarPopoverView(MonitorStore& store, QuickStatusMonitor& quickStatus, QWidget* parent = nullptr,
                       MenuBarPopoverServices services = {});
    ~MenuBarPopoverView() override;

    bool isSheetOpen() const { return m_sheet != nullptr; }
    // The active-tasks tile's action; a sheet already open stays as it is.
    void openSheet();
    void closeSheet();
    ActiveSessionsSheet* sheet() const { return m_sheet; }

    // The timeline's step: a new entry at the present time, against which the tiles are drawn.
    void advanceTimeline();
    QDateTime entryDate() const;
    bool timelineRuns() const;

    MenuBarPopoverHeader* header() const { return m_content->header(); }
    PopoverSummaryTile* codexTile() const { return m_content->codexTile(); }
    PopoverSummaryTile* activeTasksTile() const { return m_content->activeTasksTile(); }
    ComponentGrid* grid() const { return m_content->grid(); }
    QScrollArea* scrollArea() const { return m_content->scrollArea(); }
    QMenu* moreMenu() const;
    // The menu's entries in order, the separator included.
    QList<QAction*> menuActions() const;
    // How many times the content was built (once, plus once per language change).
    int contentGeneration() const { return m_generation; }

    QSize sizeHint() const override;

Q_SIGNALS:
    // An action took the user elsewhere; the host closes the popover.
    void closeRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildContent();
    void applyAppearance();

    MonitorStore& m_store;
    QuickStatusMonitor& m_quickStatus;
    const Clock& m_clock;
    AppUpdateChecker& m_updateChecker;

    PopoverTimeline* m_timeline = nullptr;
    PopoverNavigation* m_navigation = nullptr;
    PopoverPresenter* m_presenter = nullptr;
    int m_generation = 0;

    PopoverContent* m_content = nullptr;
    PopoverMoreMenu* m_menu = nullptr;

    PopoverSheetOverlay* m_overlay = nullptr;
    ActiveSessionsSheet* m_sheet = nullptr;
    // The way back to the tile that opened the sheet.
    KeyboardFocus::FocusReturn m_sheetReturn;
};
