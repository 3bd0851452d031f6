#include "WidgetDesktop.h"

#include "DesktopWidgetWindow.h"
#include "TimelineHost.h"
#include "WidgetBundle.h"
#include "WidgetGallery.h"
#include "X11WindowHints.h"

namespace widget {

namespace {
constexpr int kMargin = 40;
constexpr int kGap = 16;
} // namespace

WidgetDesktop::WidgetDesktop(TimelineHost& host, QString placementsPath, QList<QRect> availableAreas, QObject* parent)
    : QObject(parent)
    , m_host(host)
    , m_path(std::move(placementsPath))
    , m_areas(std::move(availableAreas))
{
    // Dragging moves a window many times a second: write once it rests.
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(500);
    connect(&m_saveTimer, &QTimer::timeout, this, &WidgetDesktop::saveNow);
    connect(&m_host, &TimelineHost::timelineChanged, this, [this] {
        for (DesktopWidgetWindow* w : std::as_const(m_windows))
            w->refresh();
        if (m_gallery)
            m_gallery->rebuild();
    });
}

WidgetDesktop::~WidgetDesktop()
{
    if (m_saveTimer.isActive())
        saveNow();
    qDeleteAll(m_windows);
    delete m_gallery;
}

void WidgetDesktop::start()
{
    const auto stored = WidgetPlacements::load(m_path);
    QList<WidgetPlacement> placements;
    if (stored) {
        placements = *stored;
    } else {
        placements = WidgetPlacements::firstStart(primaryArea().topLeft() + QPoint(kMargin, kMargin));
        WidgetPlacements::save(placements, m_path);
    }
    for (const WidgetPlacement& p : std::as_const(placements))
        createWindow(p);
    if (keepOnScreen())
        saveNow();
}

void WidgetDesktop::setAvailableAreas(const QList<QRect>& areas)
{
    m_areas = areas;
    if (keepOnScreen())
        saveNow();
}

bool WidgetDesktop::keepOnScreen()
{
    bool moved = false;
    for (DesktopWidgetWindow* w : std::as_const(m_windows)) {
        const WidgetPlacement& p = w->placement();
        const QPoint kept = WidgetPlacements::keptOnScreen(p.position, WidgetFamilies::size(p.family), m_areas);
        if (kept != p.position) {
            w->place(kept);
            moved = true;
        }
    }
    return moved;
}

QRect WidgetDesktop::primaryArea() const
{
    for (const QRect& area : m_areas) {
        if (!area.isEmpty())
            return area;
    }
    return QRect(0, 0, 1280, 800);
}

QList<WidgetPlacement> WidgetDesktop::placements() const
{
    QList<WidgetPlacement> result;
    for (const DesktopWidgetWindow* w : m_windows)
        result.append(w->placement());
    return result;
}

WidgetGallery* WidgetDesktop::gallery() const
{
    return m_gallery;
}

void WidgetDesktop::showGallery()
{
    if (!m_gallery) {
        m_gallery = new WidgetGallery(m_host);
        m_gallery->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_gallery, &WidgetGallery::addRequested, this, &WidgetDesktop::addWidget);
    }
    m_gallery->show();
    m_gallery->raise();
    m_gallery->activateWindow();
}

void WidgetDesktop::addWidget(const QString& kind, WidgetFamily family)
{
    const auto configuration = MorrowdialWidgets::find(kind);
    if (!configuration || !configuration->supports(family))
        return;
    createWindow({WidgetPlacements::newId(), configuration->kind, family, freePosition(family)});
    saveNow();
}

void WidgetDesktop::removeWidget(const QString& id)
{
    for (qsizetype i = 0; i < m_windows.size(); ++i) {
        if (m_windows[i]->placement().id != id)
            continue;
        DesktopWidgetWindow* window = m_windows.takeAt(i);
        window->hide();
        window->deleteLater();
        saveNow();
        if (m_windows.isEmpty())
            Q_EMIT lastWidgetRemoved();
        return;
    }
}

void WidgetDesktop::saveNow()
{
    m_saveTimer.stop();
    WidgetPlacements::save(placements(), m_path);
}

void WidgetDesktop::createWindow(const WidgetPlacement& placement)
{
    const auto configuration = MorrowdialWidgets::find(placement.kind);
    if (!configuration)
        return;
    auto* window = new DesktopWidgetWindow(placement, *configuration, m_host);
    connect(window, &DesktopWidgetWindow::addRequested, this, &WidgetDesktop::showGallery);
    connect(window, &DesktopWidgetWindow::removeRequested, this, &WidgetDesktop::removeWidget);
    connect(window, &DesktopWidgetWindow::moved, this, [this] { m_saveTimer.start(); });
    m_windows.append(window);
    applyDesktopWidgetHints(window, false);
    window->show();
    applyDesktopWidgetHints(window, true);
}

QPoint WidgetDesktop::freePosition(WidgetFamily family) const
{
    // Below the lowest widget of the first column, else back at the top of the next column.
    const QSize size = WidgetFamilies::size(family);
    const QRect area = primaryArea();
    QPoint candidate = area.topLeft() + QPoint(kMargin, kMargin);
    for (int attempt = 0; attempt < 64; ++attempt) {
        const QRect wanted(candidate, size);
        bool overlaps = false;
        for (const DesktopWidgetWindow* w : m_windows) {
            const QRect taken(w->placement().position, WidgetFamilies::size(w->placement().family));
            if (taken.adjusted(-kGap / 2, -kGap / 2, kGap / 2, kGap / 2).intersects(wanted)) {
                overlaps = true;
                candidate.setY(taken.bottom() + 1 + kGap);
                break;
            }
        }
        if (!overlaps)
            return candidate;
        if (candidate.y() + size.height() > area.bottom()) {
            candidate = QPoint(candidate.x() + WidgetFamilies::size(WidgetFamily::systemMedium).width() + kGap,
                area.top() + kMargin);
        }
    }
    return area.topLeft() + QPoint(kMargin, kMargin);
}

} // namespace widget
