#pragma once

#include "Dashboard/DashboardDestination.h"

#include "AgentUsage/AgentAuthorizationCoordinator.h"
#include "UI/KeyboardFocus.h"

#include <QAbstractButton>
#include <QColor>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QWindow;
class SpacedText;

// What the coach card shows of a folder-connection flow.
struct OnboardingConnectionStatus {
    bool isConnecting = false;
    std::optional<QString> progressText;
    std::optional<AgentAuthorizationFeedback> feedback;

    // Nothing running and nothing to report when there is no coordinator.
    static OnboardingConnectionStatus of(const AgentAuthorizationCoordinator* coordinator);
};

// What the coach card shows for a step, decided apart from the widgets.
namespace OnboardingCoach {

struct StepContent {
    QString symbol; // empty: the mascot
    QString title;  // Chinese source texts
    QString text;
    bool showsChips = false;
    bool showsConnection = false;
    int iconSize = 52;
    int titleSize = 18;
};
StepContent content(DashboardOnboardingStep step);

// The backdrop is darker on the welcome step, which has the window to itself.
qreal backdropOpacity(DashboardOnboardingStep step);

// The card's width in a container of `containerWidth`: at most 480 on the welcome step, else the
// container less 300, kept within 360 to 430.
int cardWidth(DashboardOnboardingStep step, int containerWidth);
// Welcome: centred. Other steps: the bottom-right corner, 28 from the right and 26 from the bottom.
QRect cardRect(DashboardOnboardingStep step, const QSize& container, int cardHeight);

enum class Action { back, next, skip, connectAgents, openSettings };
enum class Look { footerText, primary };

struct Button {
    QString title; // Chinese source text
    Action action;
    Look look;
    bool enabled = true;
    QString symbol;            // before the title; empty: none
    bool showsProgress = false; // a progress indicator before the title
    friend bool operator==(const Button&, const Button&) = default;
};
// The footer's buttons left to right: "上一步" (not on welcome), then the step's actions.
QList<Button> footerButtons(DashboardOnboardingStep step, int missingAgentCount, bool isConnecting);

struct ConnectionLine {
    bool showsProgress = false;
    QString symbol; // empty while the progress indicator shows
    QString text;   // shown as it is
    QColor color;
    bool semibold = false;
    bool wraps = false;
};
ConnectionLine connectionLine(const OnboardingConnectionStatus& status, int missingAgentCount);

// The icon's swing: 0 at rest, 1 fully out; ease-in-out over 1.05 s, reversing each time.
qreal breathingPhaseAt(qint64 elapsedMilliseconds);

} // namespace OnboardingCoach

// What the breathing icon has drawn: its frames, and how often it made the picture of its still
// parts (once per size, pixel density and appearance).
struct OnboardingBreathingCounts {
    int frames = 0;
    int stillBuilds = 0;
};

// What the overlay's controls call; an empty one does nothing.
struct OnboardingOverlayActions {
    std::function<void()> onBack;
    std::function<void()> onNext;
    std::function<void()> onSkip;
    std::function<void()> onConnectAgents;
    std::function<void()> onOpenSettings;
};

// The filled coral button of the coach card's main actions.
class OnboardingPrimaryButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit OnboardingPrimaryButton(QWidget* parent = nullptr);
    void setSymbol(const QString& symbol);
    void setShowsProgress(bool shows);
    bool showsProgress() const { return m_showsProgress; }
    QSize sizeHint() const override;

    // The fill's opacity pressed or not, and the whole button's enabled or not.
    static qreal fillOpacity(bool pressed) { return pressed ? 0.78 : 1.0; }
    static qreal contentOpacity(bool enabled) { return enabled ? 1.0 : 0.48; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_symbol;
    bool m_showsProgress = false;
    class Spinner* m_spinner = nullptr;
};

// The coach overlay of the tour: it dims the whole window, swallows clicks, and shows one coach
// card for one step, which holds the keyboard while it shows: the card's main button takes the
// focus and Tab goes round the card's controls. It owns no tour state: the window makes a new one
// for every step and hands it the connection flow to watch and the actions to call.
class DashboardOnboardingOverlay : public QWidget {
    Q_OBJECT
public:
    DashboardOnboardingOverlay(DashboardOnboardingStep step, AgentAuthorizationCoordinator* authorization,
                               int missingAgentCount, OnboardingOverlayActions actions, QWidget* parent = nullptr);

    DashboardOnboardingStep step() const { return m_step; }
    int missingAgentCount() const { return m_missingAgentCount; }
    void setMissingAgentCount(int count);

    QWidget* card() const { return m_card; }
    QRect cardGeometry() const;
    QAbstractButton* closeButton() const { return m_close; }
    // The footer's buttons left to right, as footerButtons() lists them.
    QList<QAbstractButton*> footerButtons() const { return m_buttons; }
    QAbstractButton* footerButton(OnboardingCoach::Action action) const;
    // The connection line's text; none off the agents step.
    QLabel* connectionLabel() const { return m_connectionText; }
    // The step's title, and its explanation under it.
    SpacedText* titleView() const { return m_title; }
    SpacedText* textView() const { return m_text; }
    // The control that takes the focus when the card shows: its main (coral) button.
    QAbstractButton* mainButton() const;
    // The icon breathes while the overlay is on screen in a window that is shown, not minimised
    // and exposed, and the desktop does not ask for reduced motion.
    bool isBreathing() const { return m_breathing.isActive(); }
    qreal breathingPhase() const;
    // Holds the icon still at `phase` of its swing (0 at rest, 1 fully out), for a picture of one
    // moment of it; none: it breathes again as the window and the desktop allow.
    void holdBreathing(std::optional<qreal> phase);
    const OnboardingBreathingCounts& breathingCounts() const { return m_breathingCounts; }
    QWidget* icon() const { return m_icon; }
    // Between two frames of the breathing; the phase follows the clock, so only smoothness
    // depends on it.
    static constexpr int breathingFrameMilliseconds = 60;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildCard();
    void refresh();
    void place();
    void call(OnboardingCoach::Action action);
    void applyColors();
    void updateBreathing();
    void watchWindow();
    QList<QWidget*> tabStops() const;

    DashboardOnboardingStep m_step;
    QPointer<AgentAuthorizationCoordinator> m_authorization;
    int m_missingAgentCount;
    OnboardingOverlayActions m_actions;

    QWidget* m_card = nullptr;
    QWidget* m_icon = nullptr;
    SpacedText* m_title = nullptr;
    SpacedText* m_text = nullptr;
    QAbstractButton* m_close = nullptr;
    QWidget* m_connection = nullptr;
    class Spinner* m_connectionSpinner = nullptr;
    QLabel* m_connectionSymbol = nullptr;
    QLabel* m_connectionText = nullptr;
    class QHBoxLayout* m_footer = nullptr;
    QList<QAbstractButton*> m_buttons;
    QList<OnboardingCoach::Button> m_buttonModels;
    QList<QLabel*> m_chipTexts;
    QTimer m_breathing;
    QElapsedTimer m_breathingClock;
    std::optional<qreal> m_heldPhase;
    OnboardingBreathingCounts m_breathingCounts;
    QPointer<QWindow> m_watchedWindow;
    // Where the focus was before the card took it, given back when the card goes.
    QPointer<QWidget> m_focusBefore;
    // The way back from the folder dialogs that "连接日志" opens.
    KeyboardFocus::FocusReturn m_connectReturn;
};
