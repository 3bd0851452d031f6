#include "MenuBar/TrayController.h"

#include "Core/DashboardLayoutStorage.h"
#include "Core/L10n.h"
#include "Core/MenuBarMetrics.h"
#include "Core/MetricFormatter.h"
#include "Store/MonitorStore.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "MenuBar/AppUpdateChecker.h"
#include "MenuBar/CompactStatusRenderer.h"
#include "Core/AppLinks.h"
#include "MenuBar/MenuBarActions.h"
#include "MenuBar/MenuBarLabelRenderer.h"
#include "MenuBar/PopoverMoreMenu.h"
#include "MenuBar/PopoverNavigation.h"
#include "Platform/TrayPanelPixels.h"
#include "QuickStatus/QuickStatusMonitor.h"
#include "ScreenTimeMonitor/ScreenTimeMonitor.h"
#include "UI/Appearance.h"
#include "UI/ApplicationStyle.h"
#include "UI/ControlText.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

const QString separator = QStringLiteral(" · ");

} // namespace

TrayController::TrayController(Sources sources, QObject* parent)
    : QObject(parent)
    , m_sources(std::move(sources))
    , m_menu(std::make_unique<QMenu>())
{
    m_tray = new QSystemTrayIcon(this);
    // The windows first, as in the popover's menu: a panel whose click never reaches the popover,
    // and a program kept out of the taskbar, leave no other way to them.
    m_navigation = new PopoverNavigation(AppUpdateChecker::shared(), this);
    for (const PopoverMoreMenu::WindowEntry& entry : PopoverMoreMenu::windowEntries()) {
        QAction* action = m_menu->addAction(QString());
        connect(action, &QAction::triggered, m_navigation, entry.open);
        m_windowEntries.append({action, entry.key});
    }
    m_menu->addSeparator();
    m_about = m_menu->addAction(QString(), [] { MenuBarActions::showAbout(); });
    m_update = m_menu->addAction(QString(), [] { AppUpdateChecker::shared().check(); });
    m_menu->addSeparator();
    m_privacy = m_menu->addAction(QString(), [] { AppLinks::open(AppLinks::privacyPolicy()); });
    m_help = m_menu->addAction(QString(), [] { AppLinks::open(AppLinks::support()); });
    m_menu->addSeparator();
    m_quit = m_menu->addAction(QString(), [] { MenuBarActions::quitApp(); });
    connect(&AppUpdateChecker::shared(), &AppUpdateChecker::isCheckingChanged, this, &TrayController::retitleMenu);
    retitleMenu();
    m_tray->setContextMenu(m_menu.get());

    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            Q_EMIT popoverRequested(m_tray->geometry());
    });
    MonitorStore& store = m_sources.store;
    connect(&store, &MonitorStore::systemChanged, this, &TrayController::refresh);
    connect(&store, &MonitorStore::agentsChanged, this, &TrayController::refresh);
    connect(&m_sources.quickStatus, &QuickStatusMonitor::snapshotChanged, this, &TrayController::refresh);
    connect(&m_sources.defaults, &UserDefaults::changed, this, &TrayController::onSettingChanged);
    if (!m_sources.darkPanel) {
        m_pixelsReadable = TrayPanel::panelPixelsReadable();
        // Made first: the clues the X server holds are read on its connection.
        m_watcher = new TrayPanel::Watcher(this);
        readPanel();
        // A change of the desktop's scheme may come with a new panel colour.
        const AppearanceManager& appearance = AppearanceManager::shared();
        connect(&appearance, &AppearanceManager::changed, this, &TrayController::onAppearanceChanged);
        connect(&appearance, &AppearanceManager::desktopPreferenceChanged, this, &TrayController::onAppearanceChanged);
        m_clueChanged.setSingleShot(true);
        m_clueChanged.setInterval(100);
        connect(&m_clueChanged, &QTimer::timeout, this, &TrayController::onPanelMayHaveChanged);
        connect(m_watcher, &TrayPanel::Watcher::changed, this, &TrayController::gatherClueChange);
        // A tray that paints its icons itself (trayer, translucent) exposes nothing when it paints,
        // however late a busy machine lets it: the watch tells of its paint around the icon.
        m_panelPainted.setSingleShot(true);
        m_panelPainted.setInterval(100);
        connect(&m_panelPainted, &QTimer::timeout, this, &TrayController::onPanelPainted);
        connect(m_watcher, &TrayPanel::Watcher::panelPainted, this, &TrayController::gatherPanelPaint);
        m_reread.setSingleShot(true);
        connect(&m_reread, &QTimer::timeout, this, &TrayController::onReread);
        m_repaint.setSingleShot(true);
        connect(&m_repaint, &QTimer::timeout, this, &TrayController::onRepaint);
        if (m_pixelsReadable && QCoreApplication::instance()) {
            m_iconMoved.setSingleShot(true);
            m_iconMoved.setInterval(0);
            connect(&m_iconMoved, &QTimer::timeout, this, &TrayController::onPanelMayHaveChanged);
            QCoreApplication::instance()->installEventFilter(this);
        }
    }
    refresh();
}

TrayController::~TrayController()
{
    // The tray must let go of the menu before the menu goes.
    m_tray->setContextMenu(nullptr);
}

void TrayController::start()
{
    m_sources.store.start();
    configureQuickStatus();
    if (m_sources.startScreenTime)
        m_sources.startScreenTime();
    else
        ScreenTimeMonitor::shared().start();
    refresh();
    // Shown also without a tray host: one that starts later still picks the icon up.
    m_tray->show();
}

bool TrayController::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize) && watched->isWidgetType()
        && watched->objectName() == QLatin1StringView("QSystemTrayIconSys")) {
        m_iconWindow = static_cast<QWidget*>(watched)->windowHandle();
        m_iconMoved.start();
    } else if (type == QEvent::Expose && m_iconWindow && watched == m_iconWindow) {
        // The server's, never our own drawing's: a new icon image is painted without one. The
        // panel painted behind the icon, and is read as for its paint around the icon: a translucent
        // panel exposes its icons each time the desktop's background is set, changed or not.
        gatherPanelPaint();
    }
    return false;
}

void TrayController::onAppearanceChanged()
{
    // The desktop's preference and palette are taken when the icon is drawn, not read with the
    // panel: drawn anew whatever the panel's reading.
    readPanel();
    refresh();
    startRereads();
}

void TrayController::gatherClueChange()
{
    if (!m_clueChanged.isActive())
        m_clueChanged.start();
}

void TrayController::onPanelMayHaveChanged()
{
    if (readPanel())
        refresh();
    startRereads();
}

void TrayController::startRereads()
{
    // Only the panel's own pixels can be read before the panel has painted them.
    if (!m_pixelsReadable)
        return;
    m_rereads = 0;
    m_reread.start(panelRereads.front());
}

void TrayController::onReread()
{
    const bool changed = readPanel();
    if (changed)
        refresh();
    ++m_rereads;
    // The read at the change itself may have come before the panel painted: it does not count.
    const bool settled = m_rereads >= 2 && !changed;
    if (!settled && m_rereads < panelRereads.size())
        m_reread.start(panelRereads[m_rereads]);
}

bool TrayController::readPanel()
{
    ++m_panelReads;
    const TrayPanel::Clues before = m_panel;
    m_panel = TrayPanel::sessionClues();
    // Before the pixels, which are not read where the tray suggests a colour.
    m_panel.trayIconColor = m_watcher->trayIconColor();
    m_panel.panelPixels = readPanelPixels();
    return m_panel != before;
}

std::optional<QColor> TrayController::readPanelPixels()
{
    // The panel's own pixels, where the tray suggests no colours. Only an XEmbed icon has a
    // geometry; a StatusNotifierItem's is empty.
    const QRect icon = m_sources.iconGeometry ? m_sources.iconGeometry() : m_tray->geometry();
    const QScreen* screen = QGuiApplication::screenAt(icon.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (m_panel.trayIconColor || !m_pixelsReadable || icon.isEmpty() || !screen) {
        m_watcher->stopPanelWatch();
        return std::nullopt;
    }
    const qreal ratio = screen->devicePixelRatio();
    return m_watcher->readPanel(TrayPanel::devicePixels(icon, screen->geometry(), ratio),
                                std::max(1, int(std::lround(2 * ratio))));
}

void TrayController::gatherPanelPaint()
{
    if (!m_panelPainted.isActive())
        m_panelPainted.start();
}

void TrayController::onPanelPainted()
{
    // The paint was told because it reached the pixels read, and this reading sees every paint
    // since: no rereads. A paint that left them as they were (a desktop set again in the same
    // colour, seen through a translucent panel) changes nothing more.
    ++m_panelReads;
    std::optional<QColor> pixels = readPanelPixels();
    if (pixels == m_panel.panelPixels)
        return;
    m_panel.panelPixels = std::move(pixels);
    refresh();
}

void TrayController::onRepaint()
{
    m_tray->setIcon(QIcon(QPixmap::fromImage(m_image)));
    ++m_repaints;
    if (m_repaints < iconRepaints.size())
        m_repaint.start(iconRepaints[m_repaints]);
}

TrayBackdrop TrayController::backdrop() const
{
    if (m_sources.darkPanel)
        return TrayBackdrop::assumed(m_sources.darkPanel());
    TrayPanel::Clues clues = m_panel;
    const AppearanceManager& appearance = AppearanceManager::shared();
    if (const std::optional<Appearance> desktop = appearance.desktopPreference())
        clues.prefersDark = *desktop == Appearance::Dark;
    // The desktop's own palette: the application's is the program's, whatever the panel.
    clues.paletteDark = appearance.desktopPaletteAppearance() == Appearance::Dark;
    return TrayBackdrop::from(clues);
}

qreal TrayController::pixelRatio()
{
    qreal ratio = iconPixelRatio;
    for (const QScreen* screen : QGuiApplication::screens())
        ratio = std::max(ratio, screen->devicePixelRatio());
    return ratio;
}

void TrayController::refresh()
{
    const UserDefaults& defaults = m_sources.defaults;
    const MenuBarStyle style = MenuBarStyles::stored(&defaults);
    const SystemSnapshot& system = m_sources.store.system();
    const QuickStatusSnapshot& quick = m_sources.quickStatus.snapshot();
    const AgentUsageSnapshot& agents = m_sources.store.agents();
    const QList<MonitorComponentKind> metricKinds = kinds(defaults.string(SettingsKeys::menuBarMetric), system);

    const CompactIconOptions options = CompactIconOptions::stored(&defaults);
    const TrayBackdrop panel = backdrop();
    const qreal ratio = pixelRatio();
    // Drawing fans out to Qt's pooled threads: skipped while nothing the style shows changed.
    std::optional<CompactStatusRenderer::DrawnState> drawn;
    if (style != MenuBarStyle::metrics)
        drawn = CompactStatusRenderer::drawnState(style, system, quick, options, panel.dark, false, ratio, panel.color);
    if (drawn && drawn == m_drawn && !m_image.isNull())
        return refreshToolTip(style, metricKinds, system, quick, agents);
    m_drawn = drawn;
    QImage next = image(style, options, metricKinds, system, quick, agents, panel.dark, ratio, panel.color);
    ++m_imagesDrawn;
    if (next != m_image) {
        m_image = std::move(next);
        m_tray->setIcon(QIcon(QPixmap::fromImage(m_image)));
        ++m_iconUpdates;
        // Only where the panel's pixels are read: a tray that composites icons is an X11 one.
        if (m_watcher && m_pixelsReadable) {
            m_repaints = 0;
            m_repaint.start(iconRepaints.front());
        }
    }
    refreshToolTip(style, metricKinds, system, quick, agents);
}

void TrayController::refreshToolTip(MenuBarStyle style, const QList<MonitorComponentKind>& kinds,
                                    const SystemSnapshot& system, const QuickStatusSnapshot& quick,
                                    const AgentUsageSnapshot& agents)
{
    QString tip = toolTip(style, kinds, system, quick, agents);
    if (tip != m_toolTip) {
        m_toolTip = std::move(tip);
        m_tray->setToolTip(m_toolTip);
    }
}

void TrayController::configureQuickStatus()
{
    m_sources.quickStatus.configure(m_sources.defaults.string(SettingsKeys::menuBarStyle),
                                    DashboardLayoutStorage::hasConnectionOrAudioCards(m_sources.defaults));
}

void TrayController::onSettingChanged(const QString& key)
{
    if (key == SettingsKeys::menuBarStyle || key == SettingsKeys::dashboardLayout || key == SettingsKeys::menuBarLayout)
        configureQuickStatus();
    if (key == SettingsKeys::appLanguage)
        retitleMenu();
    refresh();
}

void TrayController::retitleMenu()
{
    // The menu's own face: a menu font of the desktop's theme would win over the application's
    // font for a menu without a parent, and leave it once the application's font is set again.
    m_menu->setFont(ApplicationStyle::controlFont());
    for (const auto& [action, key] : std::as_const(m_windowEntries))
        action->setText(ControlText::literal(L10n::string(key)));
    m_about->setText(ControlText::literal(L10n::string(QStringLiteral("关于 Morrowdial"))));
    const bool checking = AppUpdateChecker::shared().isChecking();
    m_update->setText(ControlText::literal(L10n::string(checking ? QStringLiteral("正在检查更新…") : QStringLiteral("检查更新…"))));
    m_update->setEnabled(!checking);
    m_privacy->setText(ControlText::literal(L10n::string(QStringLiteral("隐私政策"))));
    m_help->setText(ControlText::literal(L10n::string(QStringLiteral("帮助与支持"))));
    m_quit->setText(ControlText::literal(L10n::string(QStringLiteral("退出 Morrowdial"))));
}

QList<MonitorComponentKind> TrayController::kinds(const std::optional<QString>& storedMetrics, const SystemSnapshot& system)
{
    QList<MonitorComponentKind> result = MenuBarMetrics::parse(storedMetrics);
    if (!system.batteryLevel)
        result.removeAll(MonitorComponentKind::battery);
    return result;
}

QImage TrayController::image(MenuBarStyle style, const CompactIconOptions& options,
                             const QList<MonitorComponentKind>& kinds, const SystemSnapshot& system,
                             const QuickStatusSnapshot& quick, const AgentUsageSnapshot& agents, bool dark,
                             qreal devicePixelRatio, const std::optional<QColor>& panel)
{
    if (style != MenuBarStyle::metrics)
        return CompactStatusRenderer::image(style, system, quick, options, dark, false, devicePixelRatio, panel);
    const QList<MenuBarLabelEntry> entries = MenuBarLabelRenderer::entries(kinds, system, agents);
    if (entries.isEmpty()) {
        CompactIconOptions symbolOnly = options;
        symbolOnly.symbol = QStringLiteral("waveform.path.ecg");
        return CompactStatusRenderer::image(MenuBarStyle::symbol, system, quick, symbolOnly, dark, false,
                                            devicePixelRatio);
    }
    return MenuBarLabelRenderer::trayImage(entries, CompactStatusRenderer::iconSize(options),
                                           dark ? QColor(Qt::white) : QColor(Qt::black), devicePixelRatio);
}

QString TrayController::statusDescription(MenuBarStyle style, const SystemSnapshot& system,
                                          const QuickStatusSnapshot& quick)
{
    const QString space = QStringLiteral(" ");
    if (style == MenuBarStyle::systemTrio) {
        const QString battery = system.batteryLevel ? MetricFormatter::percent(*system.batteryLevel)
                                                    : L10n::string(QStringLiteral("台式 Mac"));
        QString volume;
        if (quick.muted.value_or(false))
            volume = L10n::string(QStringLiteral("静音"));
        else if (!quick.volume)
            volume = QStringLiteral("—");
        else
            volume = MetricFormatter::percent(*quick.volume);
        return L10n::string(QStringLiteral("电量")) + space + battery + separator + quick.networkTitle() + separator
               + L10n::string(QStringLiteral("音量")) + space + volume;
    }
    const QString battery = system.batteryLevel ? MetricFormatter::percent(*system.batteryLevel) : QStringLiteral("—");
    return QStringLiteral("CPU ") + MetricFormatter::percent(system.cpuUsage) + separator
           + L10n::string(QStringLiteral("内存")) + space + MetricFormatter::percent(system.memoryUsage) + separator
           + L10n::string(QStringLiteral("电量")) + space + battery;
}

QString TrayController::toolTip(MenuBarStyle style, const QList<MonitorComponentKind>& kinds,
                                const SystemSnapshot& system, const QuickStatusSnapshot& quick,
                                const AgentUsageSnapshot& agents)
{
    const QString description = statusDescription(style, system, quick);
    if (style != MenuBarStyle::metrics)
        return description;
    return MenuBarLabelRenderer::tooltip(description, MenuBarLabelRenderer::entries(kinds, system, agents));
}
