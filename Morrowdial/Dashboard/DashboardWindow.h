#pragma once

#include "Dashboard/DashboardDestination.h"
#include "Dashboard/DashboardState.h"
#include "Dashboard/OnboardingOverlay.h"

#include "AgentUsage/AgentAuthorizationCoordinator.h"
#include "UI/ScaledFade.h"

#include <QHash>
#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>

class DashboardSidebar;
class MonitorStore;
class UserDefaults;

// Builds the page for one destination. Called each time that page is shown: a page is never
// reused, so every visit starts from the page's defaults.
using DashboardPageFactory = std::function<QWidget*()>;

// The dashboard window ("dashboard"): a sidebar and the selected page on the canvas. The page is
// destroyed and rebuilt whenever the selection changes; the whole content (sidebar and page) is
// rebuilt when the interface language changes, while the state (selection, tour, pulse) lives on
// in DashboardState.
class DashboardWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int defaultWidth = 1060;
    static constexpr int defaultHeight = 720;
    // A page change: the old page fades out and the new one in, each scaled to 0.995 at its
    // faint end, ease-out over 0.24 s; at once under reduce motion. The coach card changes the
    // same way with a scale of 0.985, timed by the tour.
    static constexpr int pageChangeMilliseconds = 240;
    static constexpr qreal pageChangeScale = 0.995;
    static constexpr qreal coachChangeScale = 0.985;
    // Room for the window manager's frame before it is known (it is told only once the window is
    // up): a title bar.
    static constexpr QMargins assumedFrame{0, 40, 0, 0};

    // Where the window first opens: the default size, or less where the screen's available area
    // (without its panels) cannot hold it with its frame, and the frame centred in that area.
    // The window's own geometry, without the frame.
    static QRect firstGeometry(const QRect& available, const QMargins& frame);
    // `window` (without its frame) made to fit, with `frame` around it, in `available`: shrunk
    // only where the area is too small, then moved no further than it must. Unchanged when it fits.
    static QRect fittedGeometry(const QRect& window, const QRect& available, const QMargins& frame);

    explicit DashboardWindow(DashboardServices services, UserDefaults& defaults, QWidget* parent = nullptr);
    explicit DashboardWindow(DashboardServices services = {}, QWidget* parent = nullptr);

    // Destinations without a factory show a placeholder page with the destination's title.
    void setPageFactory(DashboardDestination destination, DashboardPageFactory factory);

    // The tour's own connection flow, whose progress the coach card shows; none shows nothing.
    void setOnboardingAuthorization(AgentAuthorizationCoordinator* coordinator);
    // The tour's count of unconnected sources also follows the store finding new agents, not
    // only the connection flow's progress.
    void followAgentDetection(const MonitorStore& store);
    // The coach overlay of the step showing; none while the tour is closed.
    DashboardOnboardingOverlay* onboardingOverlay() const { return m_overlay; }

    DashboardState& state() { return m_state; }
    DashboardSidebar* sidebar() const { return m_sidebar; }
    QWidget* currentPage() const { return m_page; }
    // The destination whose page is on screen.
    DashboardDestination currentPageDestination() const { return m_pageDestination; }
    // Counts content rebuilds (one per language change); tests tell a rebuilt sidebar by it.
    int contentGeneration() const { return m_generation; }
    // The change of page and of coach card under way, drawn over the window.
    ScaledFade* pageChange() const { return m_pageChange; }
    ScaledFade* coachChange() const { return m_coachChange; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Puts up the overlay of the step showing; `rebuild` replaces it even for the same step.
    void syncOverlay(bool rebuild);
    void refreshMissingAgentCount();
    void buildContent();
    void showPage();
    void onSettingChanged(const QString& key);
    void applyAppearance();
    // Once the window manager's frame is known: the first placement assumed a title bar, so a
    // taller frame may reach past the available area; the window is then moved and shrunk to fit.
    void fitKnownFrame();

    UserDefaults& m_defaults;
    DashboardState m_state;
    QHash<int, DashboardPageFactory> m_factories;
    QPointer<QWidget> m_content;
    QPointer<DashboardSidebar> m_sidebar;
    QPointer<QWidget> m_detail;
    QPointer<QWidget> m_page;
    QPointer<DashboardOnboardingOverlay> m_overlay;
    QPointer<AgentAuthorizationCoordinator> m_authorization;
    QPointer<ScaledFade> m_pageChange;
    ScaledFade* m_coachChange = nullptr;
    DashboardDestination m_pageDestination = DashboardDestination::overview;
    bool m_appeared = false;
    bool m_placed = false;
    // Set at the first placement, cleared once the real frame has been checked.
    bool m_frameUnchecked = false;
    int m_generation = 0;
};
