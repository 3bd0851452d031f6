#include "Dashboard/DashboardWindow.h"

#include "UI/OnePalette.h"
#include "UI/DashboardScrollPage.h"
#include "Dashboard/DashboardSidebar.h"

#include "Store/MonitorStore.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "UI/Appearance.h"
#include "UI/EasedValue.h"
#include "UI/ScaledFade.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QMoveEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QWindow>
#include <QShortcut>
#include <QHideEvent>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The detail column: the canvas colour under the page.
class DetailPane : public QWidget {
public:
    explicit DetailPane(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("dashboardDetail"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), OnePalette::canvas().resolve(AppearanceManager::shared().current()));
    }
};

} // namespace

DashboardWindow::DashboardWindow(DashboardServices services, QWidget* parent)
    : DashboardWindow(std::move(services), UserDefaults::standard(), parent)
{
}

DashboardWindow::DashboardWindow(DashboardServices services, UserDefaults& defaults, QWidget* parent)
    : QWidget(parent, Qt::Window), m_defaults(defaults), m_state(defaults, std::move(services))
{
    setObjectName(QStringLiteral("dashboard"));
    setWindowTitle(QStringLiteral("Morrowdial"));
    resize(defaultWidth, defaultHeight);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The window's own keys; nothing else may claim the same keys in this window, or Qt finds
    // them ambiguous and fires neither.
    auto* refresh = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    connect(refresh, &QShortcut::activated, &m_state, &DashboardState::refreshAll);
    auto* settings = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma), this);
    connect(settings, &QShortcut::activated, &m_state, &DashboardState::openSettings);
    auto* exit = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(exit, &QShortcut::activated, &m_state, &DashboardState::exitCommand);

    connect(&m_state, &DashboardState::selectionChanged, this, &DashboardWindow::showPage);
    connect(&m_state, &DashboardState::onboardingChanged, this, [this] { syncOverlay(false); });
    connect(&m_defaults, &UserDefaults::changed, this, &DashboardWindow::onSettingChanged);
    connect(&AppearanceManager::shared(), &AppearanceManager::changed, this, &DashboardWindow::applyAppearance);
    applyAppearance();

    m_coachChange = new ScaledFade(this, coachChangeScale);
    buildContent();
}

void DashboardWindow::setPageFactory(DashboardDestination destination, DashboardPageFactory factory)
{
    m_factories.insert(int(destination), std::move(factory));
    if (m_page && m_pageDestination == destination) {
        // Rebuild the page on screen with the new factory.
        m_pageDestination = m_state.shownPage();
        m_page->hide();
        m_page->deleteLater();
        m_page = nullptr;
        showPage();
    }
}

void DashboardWindow::buildContent()
{
    // The old content may be the sender of what led here; it goes on the next turn.
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
        layout()->removeWidget(m_content);
    }
    m_page = nullptr;

    m_content = new QWidget(this);
    auto* row = new QHBoxLayout(m_content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_sidebar = new DashboardSidebar(m_state, m_content);
    m_detail = new DetailPane(m_content);
    row->addWidget(m_sidebar);
    row->addWidget(m_detail, 1);
    m_pageChange = new ScaledFade(m_detail, pageChangeScale);
    layout()->addWidget(m_content);
    ++m_generation;
    showPage();
    // The coach card's texts are looked up when it is built: a new language needs a new one.
    syncOverlay(true);
}

void DashboardWindow::setOnboardingAuthorization(AgentAuthorizationCoordinator* coordinator)
{
    if (m_authorization)
        disconnect(m_authorization, nullptr, this, nullptr);
    m_authorization = coordinator;
    if (coordinator)
        // A connected folder changes how many sources are still missing.
        connect(coordinator, &AgentAuthorizationCoordinator::changed, this, &DashboardWindow::refreshMissingAgentCount);
    syncOverlay(true);
}

void DashboardWindow::followAgentDetection(const MonitorStore& store)
{
    connect(&store, &MonitorStore::detectedAgentProvidersChanged, this, &DashboardWindow::refreshMissingAgentCount);
}

void DashboardWindow::refreshMissingAgentCount()
{
    if (m_overlay)
        m_overlay->setMissingAgentCount(int(m_state.onboardingMissingProviders().size()));
}

void DashboardWindow::syncOverlay(bool rebuild)
{
    const auto step = m_state.onboardingStep();
    if (m_overlay && step && m_overlay->step() == *step && !rebuild)
        return;
    // A rebuild for a new language is no change of step.
    const int milliseconds = m_state.onboardingChangeMilliseconds();
    const bool animate = !rebuild && milliseconds > 0 && EasedValue::shouldAnimate(this);
    if (animate)
        m_coachChange->capture(m_overlay);
    else
        m_coachChange->finish();
    if (m_overlay) {
        // The old card may be the sender of what led here; it goes on the next turn.
        m_overlay->hide();
        m_overlay->deleteLater();
        m_overlay = nullptr;
    }
    if (!step) {
        if (animate)
            m_coachChange->start(nullptr, milliseconds);
        return;
    }
    OnboardingOverlayActions actions;
    actions.onBack = [this] { m_state.moveOnboardingBack(); };
    actions.onNext = [this] { m_state.moveOnboardingForward(); };
    actions.onSkip = [this] { m_state.finishOnboarding(); };
    actions.onConnectAgents = [this] { m_state.connectAgentsFromOnboarding(); };
    actions.onOpenSettings = [this] { m_state.finishOnboardingAndOpenSettings(); };
    m_overlay = new DashboardOnboardingOverlay(*step, m_authorization, int(m_state.onboardingMissingProviders().size()),
                                               std::move(actions), this);
    m_overlay->setGeometry(rect());
    m_overlay->raise();
    m_overlay->show();
    if (animate)
        m_coachChange->start(m_overlay, milliseconds);
}

void DashboardWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_overlay)
        m_overlay->setGeometry(rect());
    fitKnownFrame();
}

// The window manager reparents the window into its frame and then tells it where it stands: the
// frame is known from that move on.
void DashboardWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    fitKnownFrame();
}

void DashboardWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange)
        fitKnownFrame();
}

void DashboardWindow::fitKnownFrame()
{
    if (!m_frameUnchecked || !isVisible())
        return;
    const QWindow* window = windowHandle();
    const QScreen* screen = this->screen();
    if (!window || !screen)
        return;
    const QMargins frame = window->frameMargins();
    // No frame yet: not yet framed, or a window manager that draws none (then the first
    // placement's room for a title bar is only more than needed).
    if (frame.isNull())
        return;
    m_frameUnchecked = false;
    const QRect current(mapToGlobal(QPoint(0, 0)), size());
    const QRect fitted = fittedGeometry(current, screen->availableGeometry(), frame);
    if (fitted == current)
        return;
    resize(fitted.size());
    // A top-level window's position is that of its frame.
    move(fitted.topLeft() - QPoint(frame.left(), frame.top()));
}

void DashboardWindow::showPage()
{
    const DashboardDestination destination = m_state.shownPage();
    if (m_page && destination == m_pageDestination)
        return;
    const bool animate = m_page && EasedValue::shouldAnimate(m_detail);
    if (animate)
        m_pageChange->capture(m_page);
    else if (m_pageChange)
        m_pageChange->finish();
    if (m_page) {
        // A page may have asked for the navigation itself; it must outlive its own handler.
        m_page->hide();
        m_detail->layout()->removeWidget(m_page);
        m_page->deleteLater();
    }
    const auto factory = m_factories.value(int(destination));
    QWidget* page = factory ? factory() : nullptr;
    if (!page)
        page = new DashboardScrollPage(DashboardDestinations::titleKey(destination), QString(), nullptr);
    page->setParent(m_detail);
    m_detail->layout()->addWidget(page);
    page->show();
    m_page = page;
    m_pageDestination = destination;
    if (animate)
        m_pageChange->start(page, pageChangeMilliseconds);
}

void DashboardWindow::onSettingChanged(const QString& key)
{
    if (key != SettingsKeys::appLanguage)
        return;
    m_state.languageChanged();
    buildContent();
    if (m_appeared)
        m_state.contentAppeared();
}

QRect DashboardWindow::firstGeometry(const QRect& available, const QMargins& frame)
{
    const QSize frameExtra(frame.left() + frame.right(), frame.top() + frame.bottom());
    const QSize size = QSize(defaultWidth, defaultHeight).boundedTo(available.size() - frameExtra).expandedTo(QSize(1, 1));
    const QSize outer = size + frameExtra;
    const QPoint frameAt(available.x() + std::max(0, (available.width() - outer.width()) / 2),
                         available.y() + std::max(0, (available.height() - outer.height()) / 2));
    return QRect(frameAt + QPoint(frame.left(), frame.top()), size);
}

QRect DashboardWindow::fittedGeometry(const QRect& window, const QRect& available, const QMargins& frame)
{
    const QSize frameExtra(frame.left() + frame.right(), frame.top() + frame.bottom());
    const QSize size = window.size().boundedTo(available.size() - frameExtra).expandedTo(QSize(1, 1));
    QRect outer(window.topLeft() - QPoint(frame.left(), frame.top()), size + frameExtra);
    // Back inside from the far edges first, so that the near edges win on an area too small.
    if (outer.right() > available.right())
        outer.moveRight(available.right());
    if (outer.bottom() > available.bottom())
        outer.moveBottom(available.bottom());
    if (outer.left() < available.left())
        outer.moveLeft(available.left());
    if (outer.top() < available.top())
        outer.moveTop(available.top());
    return QRect(outer.topLeft() + QPoint(frame.left(), frame.top()), size);
}

void DashboardWindow::showEvent(QShowEvent* event)
{
    // Sent before the window is mapped: its first size and place are still its own to choose.
    // On a small screen with a panel the default size put the bottom row under the panel.
    if (!event->spontaneous() && !m_placed) {
        m_placed = true;
        m_frameUnchecked = true;
        if (const QScreen* screen = this->screen()) {
            const QWindow* window = windowHandle();
            const QMargins known = window ? window->frameMargins() : QMargins();
            const QRect first = firstGeometry(screen->availableGeometry(), known.isNull() ? assumedFrame : known);
            resize(first.size());
            // A top-level window's position is that of its frame.
            move(first.topLeft() - QPoint(known.isNull() ? assumedFrame.left() : known.left(),
                                          known.isNull() ? assumedFrame.top() : known.top()));
        }
    }
    QWidget::showEvent(event);
    // A window restored by the window manager is not new content; a reopened one is.
    if (event->spontaneous())
        return;
    m_appeared = true;
    m_state.contentAppeared();
}

void DashboardWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Minimised is still open; closed is not. A closed window's content, rebuilt for a new
    // language, appears only when the window is shown again.
    if (event->spontaneous())
        return;
    m_appeared = false;
    m_state.contentClosed();
}

void DashboardWindow::applyAppearance()
{
    // Controls without colours of their own (buttons, scroll bars) take the appearance from here.
    setPalette(OnePalette::applicationPalette(AppearanceManager::shared().current()));
    update();
    if (m_detail)
        m_detail->update();
}

void DashboardWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), OnePalette::canvas().resolve(AppearanceManager::shared().current()));
}
