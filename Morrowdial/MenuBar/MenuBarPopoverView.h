#pragma once

#include <QDateTime>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>

class ActiveSessionsSheet;
class AppUpdateChecker;
class Clock;
class ComponentGrid;
class MenuBarPopoverHeader;
class MonitorStore;
class PopoverSummaryTile;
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

// The whole content of the tray popover: the header, the two summary tiles, the compact card
// grid of the menu-bar layout and, over them, the active-sessions sheet when it is open. The
// canvas is painted opaque; the width is fixed and the height follows the content between the
// scroll area's bounds.
//
// Each show starts the store and a fresh 15-second timeline; while hidden the view does no
// drawing work and catches up when shown again. Choosing another language rebuilds the content
// and closes the sheet. Escape closes an open sheet and is accepted; otherwise it is ignored so
// that the host closes the popover.
class MenuBarPopoverView : public QWidget {
    Q_OBJECT
public:
    static constexpr int popoverWidth = 414;
    static constexpr int minimumScrollHeight = 420;
    static constexpr int maximumScrollHeight = 590;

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
    QDateTime entryDate() const { return m_entryDate; }
    bool timelineRuns() const { return m_timeline.isActive(); }

    MenuBarPopoverHeader* header() const { return m_header; }
    PopoverSummaryTile* codexTile() const { return m_codexTile; }
    PopoverSummaryTile* activeTasksTile() const { return m_activeTile; }
    ComponentGrid* grid() const { return m_grid; }
    QScrollArea* scrollArea() const { return m_scroll; }
    QMenu* moreMenu() const { return m_menu; }
    // The menu's entries in order, the separator included.
    QList<QAction*> menuActions() const;
    // How many times the content was built (once, plus once per language change).
    int contentGeneration() const { return m_generation; }

    QSize sizeHint() const override;

Q_SIGNALS:
    // An action took the user elsewhere; the host closes the popover.
    void closeRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    class SheetOverlay;

    void buildContent();
    QMenu* buildMenu(QWidget* parent);
    void applyAppearance();
    void onSettingChanged(const QString& key);

    void showSystem();
    void showHistories();
    void showAgents();
    void showRefreshing();
    void showCleanup();
    void showLayout();
    void showTiles();
    void showEverything();

    void openDashboardOnAgents();
    void openDashboard();
    void openSettings();
    void showAbout();
    void checkForUpdates();
    void quit();

    MonitorStore& m_store;
    QuickStatusMonitor& m_quickStatus;
    const Clock& m_clock;
    std::function<bool()> m_codexFolderConnected;
    AppUpdateChecker& m_updateChecker;

    QTimer m_timeline;
    QDateTime m_entryDate;
    int m_generation = 0;

    QWidget* m_content = nullptr;
    MenuBarPopoverHeader* m_header = nullptr;
    QScrollArea* m_scroll = nullptr;
    PopoverSummaryTile* m_codexTile = nullptr;
    PopoverSummaryTile* m_activeTile = nullptr;
    ComponentGrid* m_grid = nullptr;
    QMenu* m_menu = nullptr;
    QAction* m_checkForUpdates = nullptr;

    SheetOverlay* m_overlay = nullptr;
    ActiveSessionsSheet* m_sheet = nullptr;
};
