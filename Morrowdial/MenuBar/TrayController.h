#pragma once

#include "Core/AgentUsageSnapshot.h"
#include "Core/CompactIconOptions.h"
#include "Core/MenuBarStyle.h"
#include "Core/MonitorComponentKind.h"
#include "Core/SystemSnapshot.h"
#include "MenuBar/CompactStatusRenderer.h"
#include "MenuBar/TrayBackdrop.h"
#include "Platform/TrayPanel.h"
#include "Platform/TrayPanelWatcher.h"
#include "QuickStatus/QuickStatusSnapshot.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>

#include <array>
#include <chrono>
#include <functional>
#include <memory>

class MonitorStore;
class PopoverNavigation;
class QAction;
class QMenu;
class QuickStatusMonitor;
class UserDefaults;

// The tray item: draws its icon in the chosen style from the live snapshots, gives it the status
// tooltip and the program's menu, starts all sampling, and keeps the quick-status monitor
// configured as the style and the card layouts change. The icon is handed to the tray only when
// its image changed.
class TrayController : public QObject {
    Q_OBJECT
public:
    struct Sources {
        MonitorStore& store;
        QuickStatusMonitor& quickStatus;
        UserDefaults& defaults;
        // The third start step; the screen-time monitor when not given.
        std::function<void()> startScreenTime;
        // Whether the panel the icon sits on is dark; read from the session (TrayPanel) when not
        // given, and read again whenever the session says a clue changed, and a few times after
        // (panelRereads).
        std::function<bool()> darkPanel;
        // Where the icon stands on the screen, in logical pixels; the tray's word when not given.
        std::function<QRect()> iconGeometry;
    };

    // The tray draws at twice the logical size so that a larger tray slot stays sharp, or at the
    // screens' own ratio where that is larger.
    static constexpr qreal iconPixelRatio = 2.0;
    static qreal pixelRatio();

    // A panel that comes up, or takes the icon in, paints a moment later, and until then its place
    // on the screen shows what lay below it. So after each change the session or the icon's window
    // tells of, the panel is read at once and then again after these pauses, until two of these
    // later reads agree. A panel slower than all of them (a busy machine at login) is read when it
    // paints: an XEmbed panel shows itself through its icons' backgrounds, so its paint exposes the
    // icon's window.
    static constexpr std::array<std::chrono::milliseconds, 4> panelRereads{
        std::chrono::milliseconds(250), std::chrono::milliseconds(500), std::chrono::milliseconds(1000),
        std::chrono::milliseconds(2000)};
    // A tray that paints its icons onto its panel itself (trayer, translucent) takes the icon's
    // image only when it notices a paint of it, and on a busy machine may miss the one paint of a
    // new image made while its own paint is under way. After each new image the icon is painted
    // again at these pauses (each after the one before), so that such a tray ends up showing the
    // current image; a few repaints of a tray-sized image, and never an endless back and forth
    // with a tray that repaints its panel whenever an icon paints.
    static constexpr std::array<std::chrono::milliseconds, 7> iconRepaints{
        std::chrono::milliseconds(250), std::chrono::milliseconds(500),  std::chrono::milliseconds(1000),
        std::chrono::milliseconds(2000), std::chrono::milliseconds(4000), std::chrono::milliseconds(8000),
        std::chrono::milliseconds(16000)};

    explicit TrayController(Sources sources, QObject* parent = nullptr);
    ~TrayController() override;

    // The start of all sampling: the store, the quick-status monitor, screen time; then the icon
    // is shown. Harmless when repeated.
    void start();
    // Draws the icon and tooltip anew and hands them on when they changed.
    void refresh();

    QSystemTrayIcon& trayIcon() { return *m_tray; }
    QMenu* contextMenu() const { return m_menu.get(); }
    const QImage& currentImage() const { return m_image; }
    const QString& currentToolTip() const { return m_toolTip; }
    // How often the tray was given a new image, and how often one was drawn.
    int iconUpdateCount() const { return m_iconUpdates; }
    int imagesDrawn() const { return m_imagesDrawn; }
    // How often the session's panel clues or the panel's pixels were read, and whether more reads
    // of a change are due.
    int panelReads() const { return m_panelReads; }
    bool rereadingPanel() const { return m_reread.isActive(); }

    // The metric kinds of the stored list, battery left out while no level is known.
    static QList<MonitorComponentKind> kinds(const std::optional<QString>& storedMetrics, const SystemSnapshot& system);
    // The tray's image for the style; the metrics style shows its first entry's value, or the
    // "waveform.path.ecg" symbol with no entries. `panel`: the colour the icon's accents must read
    // on.
    static QImage image(MenuBarStyle style, const CompactIconOptions& options, const QList<MonitorComponentKind>& kinds,
                        const SystemSnapshot& system, const QuickStatusSnapshot& quick, const AgentUsageSnapshot& agents,
                        bool dark, qreal devicePixelRatio = iconPixelRatio,
                        const std::optional<QColor>& panel = std::nullopt);
    // The fixed status text of the tooltip.
    static QString statusDescription(MenuBarStyle style, const SystemSnapshot& system, const QuickStatusSnapshot& quick);
    // The whole tooltip: the status text, and for the metrics style the strip on its own line.
    static QString toolTip(MenuBarStyle style, const QList<MonitorComponentKind>& kinds, const SystemSnapshot& system,
                           const QuickStatusSnapshot& quick, const AgentUsageSnapshot& agents);

Q_SIGNALS:
    // The icon was clicked; `iconGeometry` is empty when the tray gives none.
    void popoverRequested(const QRect& iconGeometry);

protected:
    // Qt draws an XEmbed tray icon in a top-level widget of its own, made when a tray is there:
    // its showing, moving and resizing are the icon's embedding and its moves on the panel, and an
    // exposure of its window is the panel painting behind it.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void configureQuickStatus();
    void onSettingChanged(const QString& key);
    void retitleMenu();
    TrayBackdrop backdrop() const;
    void refreshToolTip(MenuBarStyle style, const QList<MonitorComponentKind>& kinds, const SystemSnapshot& system,
                        const QuickStatusSnapshot& quick, const AgentUsageSnapshot& agents);
    // Reads the panel's clues; true when they differ from the last reading.
    bool readPanel();
    std::optional<QColor> readPanelPixels();
    void onAppearanceChanged();
    void gatherClueChange();
    void onPanelMayHaveChanged();
    void startRereads();
    void gatherPanelPaint();
    void onPanelPainted();
    void onReread();
    void onRepaint();

    Sources m_sources;
    std::unique_ptr<QMenu> m_menu;
    QSystemTrayIcon* m_tray = nullptr;
    // The popover menu's ways into the windows, with their lookup keys.
    PopoverNavigation* m_navigation = nullptr;
    QList<QPair<QAction*, QString>> m_windowEntries;
    QAction* m_about = nullptr;
    QAction* m_update = nullptr;
    QAction* m_privacy = nullptr;
    QAction* m_help = nullptr;
    QAction* m_quit = nullptr;
    TrayPanel::Clues m_panel;
    // Gathers the icon window's events of one embedding or paint into one reading of the panel.
    QTimer m_iconMoved;
    // The icon's window, known once Qt shows its widget; only its exposures come from the panel.
    QPointer<QWindow> m_iconWindow;
    // Tells of the clues' changes, and of the panel's own paint behind the icon.
    TrayPanel::Watcher* m_watcher = nullptr;
    // Gathers a burst of the clues' changes into one reading: any X client may rewrite the tray
    // manager's suggested colours as often as it likes.
    QTimer m_clueChanged;
    // Gathers a burst of the panel's paints into one reading of its pixels.
    QTimer m_panelPainted;
    QTimer m_reread;
    QTimer m_repaint;
    // The repaints of iconRepaints done since the last new image.
    std::size_t m_repaints = 0;
    // The reads of panelRereads done since the last change.
    std::size_t m_rereads = 0;
    bool m_pixelsReadable = false;
    int m_panelReads = 0;
    QImage m_image;
    // What m_image was drawn from, for the drawn styles; none for the metrics style.
    std::optional<CompactStatusRenderer::DrawnState> m_drawn;
    QString m_toolTip;
    int m_iconUpdates = 0;
    int m_imagesDrawn = 0;
};
