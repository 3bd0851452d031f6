#include "PageFixture.h"
#include "support/WidgetChecks.h"

#include "Dashboard/DashboardSidebar.h"
#include "Dashboard/DashboardWindow.h"
#include "Dashboard/OnboardingOverlay.h"
#include "Dashboard/SpacedText.h"

#include "AgentUsage/AgentLogProvider.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "UI/ApplicationStyle.h"
#include "UI/UiFonts.h"
#include "Core/L10n.h"
#include "support/Eventually.h"
#include "UI/ScaledFade.h"
#include "support/DisabledTestProbe.h"
#include "support/PrivateDisplay.h"
#include "support/TabWalk.h"
#include "support/TempHome.h"

#include <QAbstractButton>
#include <QLabel>
#include <QFontMetricsF>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace {

using Step = DashboardOnboardingStep;
using Page = DashboardDestination;
using OnboardingCoach::Action;
using OnboardingCoach::Look;

QStringList titles(const QList<OnboardingCoach::Button>& buttons)
{
    QStringList result;
    for (const auto& button : buttons)
        result.append(button.title);
    return result;
}

// Whether a coral ring is drawn along the left edge of `area` in the sidebar's picture.
bool ringAt(const QImage& sidebar, const QRect& area)
{
    for (int x = area.left() - 3; x <= area.left() + 3; ++x) {
        if (x < 0 || x >= sidebar.width())
            continue;
        const QColor pixel = sidebar.pixelColor(x, area.center().y());
        if (pixel.red() - pixel.green() > 25)
            return true;
    }
    return false;
}

class OverlayTest : public ::testing::Test {
protected:
    void SetUp() override { AppearanceManager::shared().setReduceMotion(false); }
    void TearDown() override { AppearanceManager::shared().setReduceMotion(false); }

    TempHome home;
};

} // namespace

TEST(OnboardingCoachModel, CardWidthFollowsTheContainerWithinItsBounds)
{
    const struct {
        Step step;
        int container;
        int width;
    } cases[] = {
        {Step::overview, 700, 400}, {Step::agents, 600, 360}, {Step::setup, 1060, 430}, {Step::system, 200, 360},
        {Step::welcome, 1060, 480}, {Step::welcome, 420, 420},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OnboardingCoach::cardWidth(c.step, c.container), c.width) << int(c.step) << " in " << c.container;

    EXPECT_EQ(OnboardingCoach::cardRect(Step::welcome, QSize(1060, 720), 300), QRect(290, 210, 480, 300));
    EXPECT_EQ(OnboardingCoach::cardRect(Step::components, QSize(1060, 720), 200), QRect(1060 - 28 - 430, 720 - 26 - 200, 430, 200));
    EXPECT_GT(OnboardingCoach::backdropOpacity(Step::welcome), OnboardingCoach::backdropOpacity(Step::overview));
}

TEST(OnboardingCoachModel, FooterButtonsPerStep)
{
    const struct {
        Step step;
        int missing;
        bool connecting;
        QStringList titles;
        QList<Action> actions;
        QList<bool> enabled;
    } cases[] = {
        {Step::welcome, 0, false, {"开始看看"}, {Action::next}, {true}},
        {Step::overview, 0, false, {"上一步", "下一步"}, {Action::back, Action::next}, {true, true}},
        {Step::system, 3, false, {"上一步", "下一步"}, {Action::back, Action::next}, {true, true}},
        {Step::agents, 0, false, {"上一步", "下一步"}, {Action::back, Action::next}, {true, true}},
        {Step::agents, 2, false, {"上一步", "先跳过", "连接日志"}, {Action::back, Action::next, Action::connectAgents}, {true, true, true}},
        {Step::agents, 2, true, {"上一步", "先跳过", "正在连接"}, {Action::back, Action::next, Action::connectAgents}, {false, false, false}},
        {Step::components, 1, false, {"上一步", "下一步"}, {Action::back, Action::next}, {true, true}},
        {Step::setup, 0, false, {"上一步", "就这样", "去设置"}, {Action::back, Action::skip, Action::openSettings}, {true, true, true}},
        // Only the agents step's buttons wait for a running connection.
        {Step::setup, 0, true, {"上一步", "就这样", "去设置"}, {Action::back, Action::skip, Action::openSettings}, {false, true, true}},
    };
    for (const auto& c : cases) {
        const auto buttons = OnboardingCoach::footerButtons(c.step, c.missing, c.connecting);
        EXPECT_EQ(titles(buttons), c.titles) << int(c.step) << " missing " << c.missing;
        QList<Action> actions;
        QList<bool> enabled;
        for (const auto& button : buttons) {
            actions.append(button.action);
            enabled.append(button.enabled);
        }
        EXPECT_EQ(actions, c.actions) << int(c.step);
        EXPECT_EQ(enabled, c.enabled) << int(c.step);
        EXPECT_EQ(buttons.last().look, Look::primary);
    }
    const auto connect = OnboardingCoach::footerButtons(Step::agents, 2, false).last();
    EXPECT_EQ(connect.symbol, QStringLiteral("folder.badge.plus"));
    EXPECT_TRUE(OnboardingCoach::footerButtons(Step::agents, 2, true).last().showsProgress);
}

TEST(OnboardingCoachModel, ConnectionLineTakesTheFirstMatchingState)
{
    using Feedback = AgentAuthorizationFeedback;
    using Message = AgentAuthorizationFeedback::Message;
    const Feedback error{AgentAuthorizationFeedbackKind::error, Message::localized(QStringLiteral("目录无法读取"))};
    const Feedback notice{AgentAuthorizationFeedbackKind::notice, Message::localized(QStringLiteral("已经连好了"))};
    const Feedback success{AgentAuthorizationFeedbackKind::success, Message::localized(QStringLiteral("连接成功"))};
    const struct {
        const char* name;
        OnboardingConnectionStatus status;
        int missing;
        bool progress;
        QString symbol;
        QString text;
        QColor color;
    } cases[] = {
        {"connecting with progress", {true, QStringLiteral("正在连接 Codex（1/2）"), std::nullopt}, 2, true, QString(),
         QStringLiteral("正在连接 Codex（1/2）"), OnePalette::coral()},
        {"connecting, picker opening", {true, std::nullopt, error}, 2, true, QString(), QStringLiteral("正在打开目录选择…"),
         OnePalette::coral()},
        {"error wins over the count", {false, std::nullopt, error}, 2, false, QStringLiteral("exclamationmark.triangle.fill"),
         QStringLiteral("目录无法读取"), OnePalette::coral()},
        {"notice", {false, std::nullopt, notice}, 0, false, QStringLiteral("info.circle.fill"), QStringLiteral("已经连好了"),
         OnePalette::blue()},
        {"success", {false, std::nullopt, success}, 0, false, QStringLiteral("checkmark.circle.fill"), QStringLiteral("连接成功"),
         OnePalette::mint()},
        {"missing", {}, 2, false, QStringLiteral("folder"), QStringLiteral("还有 2 个来源没连接"), OnePalette::blue()},
        {"all connected", {}, 0, false, QStringLiteral("checkmark.circle.fill"), QStringLiteral("日志目录已连好"), OnePalette::mint()},
    };
    for (const auto& c : cases) {
        const auto line = OnboardingCoach::connectionLine(c.status, c.missing);
        EXPECT_EQ(line.showsProgress, c.progress) << c.name;
        EXPECT_EQ(line.symbol, c.symbol) << c.name;
        EXPECT_EQ(line.text, c.text) << c.name;
        EXPECT_EQ(line.color, c.color) << c.name;
    }
}

TEST(OnboardingCoachModel, BreathingSwingsBetweenRestAndFullOverAPeriod)
{
    EXPECT_DOUBLE_EQ(OnboardingCoach::breathingPhaseAt(0), 0.0);
    EXPECT_NEAR(OnboardingCoach::breathingPhaseAt(1050), 1.0, 1e-9);
    EXPECT_NEAR(OnboardingCoach::breathingPhaseAt(2100), 0.0, 1e-9);
    EXPECT_NEAR(OnboardingCoach::breathingPhaseAt(525), 0.5, 1e-9);
}

TEST_F(OverlayTest, ControlsCallTheirActions)
{
    QStringList calls;
    OnboardingOverlayActions actions;
    actions.onBack = [&] { calls << "back"; };
    actions.onNext = [&] { calls << "next"; };
    actions.onSkip = [&] { calls << "skip"; };
    actions.onConnectAgents = [&] { calls << "connect"; };
    actions.onOpenSettings = [&] { calls << "settings"; };

    const struct {
        Step step;
        int missing;
        QStringList clicks; // footer buttons left to right, then the close button
    } cases[] = {
        {Step::welcome, 0, {"next", "skip"}},
        {Step::agents, 2, {"back", "next", "connect", "skip"}},
        {Step::agents, 0, {"back", "next", "skip"}},
        {Step::setup, 0, {"back", "skip", "settings", "skip"}},
    };
    for (const auto& c : cases) {
        calls.clear();
        DashboardOnboardingOverlay overlay(c.step, nullptr, c.missing, actions);
        overlay.resize(1060, 720);
        overlay.show();
        for (QAbstractButton* button : overlay.footerButtons())
            button->click();
        overlay.closeButton()->click();
        EXPECT_EQ(calls, c.clicks) << int(c.step);
    }
}

TEST_F(OverlayTest, AgentsCardFollowsItsCoordinator)
{
    AgentLogAccessManager access;
    AgentAuthorizationCoordinator coordinator(access);
    DashboardOnboardingOverlay overlay(Step::agents, &coordinator, 2, {});
    overlay.resize(900, 700);
    overlay.show();
    ASSERT_TRUE(overlay.connectionLabel());
    EXPECT_EQ(overlay.connectionLabel()->text(), QStringLiteral("还有 2 个来源没连接"));
    ASSERT_TRUE(overlay.footerButton(Action::connectAgents));
    EXPECT_EQ(overlay.footerButton(Action::connectAgents)->text(), QStringLiteral("连接日志"));

    // Every source connected: the line says so and "下一步" takes the place of the two buttons.
    overlay.setMissingAgentCount(0);
    EXPECT_EQ(overlay.connectionLabel()->text(), QStringLiteral("日志目录已连好"));
    EXPECT_FALSE(overlay.footerButton(Action::connectAgents));
    EXPECT_EQ(overlay.footerButtons().last()->text(), QStringLiteral("下一步"));
    EXPECT_EQ(overlay.footerButtons().size(), 2);

    // Nothing to connect: the flow ends at once with its notice, which the line shows.
    overlay.setMissingAgentCount(1);
    coordinator.connectInSequence({});
    drain();
    ASSERT_TRUE(coordinator.feedback().has_value());
    EXPECT_EQ(overlay.connectionLabel()->text(), coordinator.feedback()->message());
}

TEST_F(OverlayTest, WindowRecountsMissingSourcesWhenTheTourConnectsFolders)
{
    UserDefaults::standard().setInteger(SettingsKeys::onboardingVersion, 1);
    bool codexConnected = false;
    DashboardServices services;
    services.detectedProviders = [] { return QList<AgentLogProvider>{AgentLogProvider::codex}; };
    services.hasFolder = [&](AgentLogProvider) { return codexConnected; };
    AgentLogAccessManager access;
    AgentAuthorizationCoordinator coordinator(access);
    DashboardWindow window(services);
    window.setOnboardingAuthorization(&coordinator);
    window.show();
    drain();
    window.state().startOnboarding();
    for (int i = 0; i < 3; ++i)
        window.state().moveOnboardingForward();
    drain();
    ASSERT_EQ(window.onboardingOverlay()->step(), Step::agents);
    EXPECT_EQ(window.onboardingOverlay()->missingAgentCount(), 1);
    EXPECT_TRUE(window.onboardingOverlay()->footerButton(Action::connectAgents));

    // The folder got connected; the coordinator's next publication brings the count down.
    codexConnected = true;
    coordinator.clearFeedback();
    coordinator.connectInSequence({});
    drain();
    ASSERT_TRUE(window.onboardingOverlay());
    EXPECT_EQ(window.onboardingOverlay()->missingAgentCount(), 0);
    EXPECT_FALSE(window.onboardingOverlay()->footerButton(Action::connectAgents));
    EXPECT_EQ(window.onboardingOverlay()->footerButtons().last()->text(), QStringLiteral("下一步"));

    // A resized window keeps the card in its corner at the width the window allows.
    window.resize(700, 600);
    drain();
    EXPECT_EQ(window.onboardingOverlay()->geometry(), window.rect());
    EXPECT_EQ(window.onboardingOverlay()->card()->width(), 400);
    EXPECT_EQ(window.onboardingOverlay()->card()->geometry().right() + 1, 700 - 28);
}

TEST_F(OverlayTest, CardSitsByStepAndBreathesUnlessMotionIsReduced)
{
    for (bool reduce : {false, true}) {
        AppearanceManager::shared().setReduceMotion(reduce);
        for (Step step : DashboardOnboardingSteps::allCases()) {
            DashboardOnboardingOverlay overlay(step, nullptr, 0, {});
            overlay.resize(1060, 720);
            overlay.show();
            drain();
            const QRect card = overlay.card()->geometry();
            if (step == Step::welcome) {
                EXPECT_EQ(card.width(), 480);
                EXPECT_NEAR(card.center().x(), 530, 1);
                EXPECT_NEAR(card.center().y(), 360, 1);
            } else {
                EXPECT_EQ(card.width(), 430);
                EXPECT_EQ(card.right() + 1, 1060 - 28);
                EXPECT_EQ(card.bottom() + 1, 720 - 26);
            }
            EXPECT_GE(card.height(), overlay.card()->layout()->totalHeightForWidth(card.width()));
            EXPECT_EQ(overlay.isBreathing(), !reduce) << int(step);
            if (reduce) {
                EXPECT_EQ(overlay.breathingPhase(), 0.0);
            }
        }
    }
}

// The tour from a first launch to its end, through the window and its coach cards.
TEST_F(OverlayTest, FirstLaunchTourRunsToItsEndAndStoresItsVersion)
{
    UserDefaults& defaults = UserDefaults::standard();
    int settingsOpened = 0;
    int scans = 0;
    DashboardServices services;
    services.detectedProviders = [] { return QList<AgentLogProvider>{AgentLogProvider::codex, AgentLogProvider::claude}; };
    services.hasFolder = [](AgentLogProvider provider) { return provider == AgentLogProvider::claude; };
    services.openSettings = [&] { ++settingsOpened; };
    services.refreshAgents = [&] { ++scans; };
    DashboardWindow window(services);
    window.show();
    ASSERT_TRUE(eventually([&] { return window.onboardingOverlay() != nullptr; }));

    // Each step: its card, the page it selects and what the sidebar rings.
    const struct {
        Step step;
        Page page;
        std::optional<Page> ringedRow;
        bool ringsSettings;
    } steps[] = {
        {Step::welcome, Page::overview, std::nullopt, false},
        {Step::overview, Page::overview, Page::overview, false},
        {Step::system, Page::system, Page::system, false},
        {Step::agents, Page::agents, Page::agents, false},
        {Step::components, Page::components, Page::components, false},
        {Step::setup, Page::components, std::nullopt, true},
    };
    for (const auto& s : steps) {
        drain();
        DashboardOnboardingOverlay* overlay = window.onboardingOverlay();
        ASSERT_TRUE(overlay) << int(s.step);
        EXPECT_EQ(overlay->step(), s.step);
        EXPECT_EQ(overlay->geometry(), window.rect());
        EXPECT_EQ(window.currentPageDestination(), s.page) << int(s.step);

        const QImage sidebar = window.sidebar()->grab().toImage();
        for (Page row : DashboardDestinations::allCases())
            EXPECT_EQ(ringAt(sidebar, window.sidebar()->rowRect(row)), s.ringedRow == row)
                << "step " << int(s.step) << " row " << int(row);
        const QWidget* settings = window.sidebar()->settingsButton();
        const QRect settingsRect(settings->mapTo(window.sidebar(), QPoint(0, 0)), settings->size());
        EXPECT_EQ(ringAt(sidebar, settingsRect), s.ringsSettings) << int(s.step);

        if (s.step == Step::agents) {
            EXPECT_EQ(overlay->missingAgentCount(), 1) << "codex has no folder yet";
            ASSERT_TRUE(overlay->footerButton(Action::connectAgents));
            overlay->footerButton(Action::connectAgents)->click();
            EXPECT_EQ(scans, 1) << "connecting ends with a scan";
            EXPECT_EQ(window.onboardingOverlay(), overlay) << "connecting keeps the step";
        }
        if (s.step != Step::setup) {
            EXPECT_EQ(defaults.integerValue(SettingsKeys::onboardingVersion), 0);
            overlay->footerButton(Action::next)->click();
        }
    }
    // Back from the setup card returns to the components card, then the tour ends by "去设置".
    window.onboardingOverlay()->footerButton(Action::back)->click();
    drain();
    ASSERT_TRUE(window.onboardingOverlay());
    EXPECT_EQ(window.onboardingOverlay()->step(), Step::components);
    window.onboardingOverlay()->footerButtons().last()->click();
    drain();
    window.onboardingOverlay()->footerButton(Action::openSettings)->click();
    drain();
    EXPECT_FALSE(window.onboardingOverlay());
    EXPECT_EQ(defaults.integerValue(SettingsKeys::onboardingVersion), SettingsKeys::currentOnboardingVersion);
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_EQ(window.currentPageDestination(), Page::components);

    // Reopened, the window does not start the tour again by itself.
    window.hide();
    window.show();
    drain();
    EXPECT_FALSE(window.state().isDelayedStartPending());
}

TEST_F(OverlayTest, EveryWayOutOfTheTourStoresItsVersion)
{
    const struct {
        const char* name;
        std::function<void(DashboardWindow&)> leave;
    } ways[] = {
        {"close button", [](DashboardWindow& w) { w.onboardingOverlay()->closeButton()->click(); }},
        {"escape", [](DashboardWindow& w) { QTest::keyClick(w.onboardingOverlay(), Qt::Key_Escape); }},
        {"就这样", [](DashboardWindow& w) {
             for (int i = 0; i < 5; ++i) {
                 w.onboardingOverlay()->footerButtons().last()->click();
                 drain();
             }
             w.onboardingOverlay()->footerButton(Action::skip)->click();
         }},
    };
    for (const auto& way : ways) {
        TempHome fresh;
        DashboardWindow window;
        window.show();
        window.activateWindow();
        drain();
        window.state().startOnboarding();
        drain();
        ASSERT_TRUE(window.onboardingOverlay()) << way.name;
        way.leave(window);
        drain();
        EXPECT_FALSE(window.onboardingOverlay()) << way.name;
        EXPECT_EQ(UserDefaults::standard().integerValue(SettingsKeys::onboardingVersion), 1) << way.name;
    }
}

TEST_F(OverlayTest, BackdropKeepsClicksFromTheDashboardBeneath)
{
    UserDefaults::standard().setInteger(SettingsKeys::onboardingVersion, 1);
    DashboardWindow window;
    window.show();
    drain();
    window.state().startOnboarding();
    drain();
    ASSERT_TRUE(window.onboardingOverlay());
    const QPoint row = window.sidebar()->mapTo(&window, window.sidebar()->rowRect(Page::system).center());
    QTest::mouseClick(window.onboardingOverlay(), Qt::LeftButton, {}, row);
    drain();
    EXPECT_EQ(window.currentPageDestination(), Page::overview);
    EXPECT_EQ(window.state().onboardingStep(), Step::welcome);
}

TEST_F(OverlayTest, LanguageChangeRebuildsTheCardOnTheSameStep)
{
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setInteger(SettingsKeys::onboardingVersion, 1);
    DashboardWindow window;
    window.show();
    drain();
    window.state().startOnboarding();
    window.state().moveOnboardingForward();
    drain();
    QPointer<DashboardOnboardingOverlay> before = window.onboardingOverlay();
    ASSERT_TRUE(before);
    defaults.setString(SettingsKeys::appLanguage, QStringLiteral("en"));
    drain();
    EXPECT_TRUE(before.isNull());
    ASSERT_TRUE(window.onboardingOverlay());
    EXPECT_EQ(window.onboardingOverlay()->step(), Step::overview);
    EXPECT_EQ(window.onboardingOverlay()->footerButtons().last()->text(), QStringLiteral("Next"));
    // Still above the rebuilt content.
    EXPECT_EQ(window.childAt(QPoint(5, 5)), window.onboardingOverlay());
}

TEST_F(OverlayTest, CoachCardsShowWholeInBothAppearances)
{
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setInteger(SettingsKeys::onboardingVersion, 1);
    AppearanceManager::shared().setReduceMotion(true);
    DashboardServices services;
    services.detectedProviders = [] { return QList<AgentLogProvider>{AgentLogProvider::codex, AgentLogProvider::claude}; };
    for (const char* theme : {"light", "dark"}) {
        defaults.setString(SettingsKeys::appTheme, QString::fromLatin1(theme));
        DashboardWindow window(services);
        window.show();
        drain();
        window.state().startOnboarding();
        for (Step step : DashboardOnboardingSteps::allCases()) {
            drain();
            ASSERT_TRUE(window.onboardingOverlay());
            ASSERT_EQ(window.onboardingOverlay()->step(), step);
            const QImage image = window.grab().toImage();
            // The card lies whole in the window, its texts whole in the card, and none of them
            // names the other desktop's menu bar or Mac.
            QWidget* coach = window.onboardingOverlay()->card();
            EXPECT_TRUE(window.rect().contains(QRect(coach->mapTo(&window, QPoint()), coach->size()))) << int(step);
            EXPECT_EQ(cutOffChildren(coach), QStringList()) << int(step);
            const QStringList texts = shownTexts(coach);
            EXPECT_TRUE(texts.contains(window.onboardingOverlay()->footerButtons().last()->text())) << int(step);
            for (const QString& text : texts)
                EXPECT_FALSE(text.contains(QStringLiteral("菜单栏")) || text.contains(QStringLiteral("Mac"))) << text.toStdString();
            // The card is drawn over the dimmed window: its surface is lighter (light) or the
            // card colour (dark) just inside its top edge.
            const QRect card = window.onboardingOverlay()->card()->geometry();
            const QColor inside = image.pixelColor(card.center().x(), card.top() + 4);
            const QColor cardColor = OnePalette::card().resolve(AppearanceManager::shared().current());
            EXPECT_TRUE(nearColor(inside, cardColor, 12)) << int(step) << " " << theme;
            window.state().moveOnboardingForward();
        }
    }
    defaults.setString(SettingsKeys::appTheme, QStringLiteral("light"));
}

TEST_F(OverlayTest, MissingSourceCountFollowsTheStoreFindingNewAgents)
{
    UserDefaults::standard().setInteger(SettingsKeys::onboardingVersion, 1);
    StoreHarness harness;
    MonitorStore& store = harness.make();
    harness.agentSources->detected = {AgentLogProvider::codex};
    store.refreshAgents();
    DashboardServices services;
    services.detectedProviders = [&store] { return store.detectedAgentProviders(); };
    services.hasFolder = [](AgentLogProvider) { return false; };
    DashboardWindow window(services);
    window.followAgentDetection(store);
    window.show();
    drain();
    window.state().startOnboarding();
    for (int i = 0; i < 3; ++i)
        window.state().moveOnboardingForward();
    drain();
    ASSERT_EQ(window.onboardingOverlay()->step(), Step::agents);
    EXPECT_EQ(window.onboardingOverlay()->missingAgentCount(), 1);

    // A second agent appears on the machine; no connection flow publishes anything.
    // A scan still running defers the new detection until it ends.
    harness.agentSources->detected = {AgentLogProvider::codex, AgentLogProvider::claude};
    store.refreshAgents();
    ASSERT_TRUE(eventually([&] { return window.onboardingOverlay() && window.onboardingOverlay()->missingAgentCount() == 2; }))
        << window.onboardingOverlay()->missingAgentCount();
    EXPECT_EQ(window.onboardingOverlay()->connectionLabel()->text(), QStringLiteral("还有 2 个来源没连接"));

    // And both vanish again: nothing is left to connect.
    harness.agentSources->detected = {};
    store.refreshAgents();
    ASSERT_TRUE(eventually([&] { return window.onboardingOverlay()->missingAgentCount() == 0; }))
        << window.onboardingOverlay()->missingAgentCount();
    EXPECT_FALSE(window.onboardingOverlay()->footerButton(Action::connectAgents));
}

TEST_F(OverlayTest, CoachTextKeepsThreePointsBetweenItsLines)
{
    // A long text wraps into several lines; each gap between two lines adds exactly 3 points.
    const QFont font = UiFonts::sans(12);
    const QString words = QStringLiteral("几个步骤带你认识窗口里的每一页，以及如何连接日志目录和调整组件。").repeated(3);
    SpacedText spaced(words, font, 3);
    SpacedText tight(words, font, 0);
    const int width = 200;
    const int lines = spaced.lineCount(width);
    ASSERT_GE(lines, 3);
    EXPECT_EQ(tight.lineCount(width), lines);
    EXPECT_NEAR(spaced.heightForWidth(width) - tight.heightForWidth(width), 3 * (lines - 1), 1);
    SpacedText single(QStringLiteral("短"), font, 3);
    EXPECT_EQ(single.lineCount(width), 1);
    EXPECT_EQ(single.heightForWidth(width), SpacedText(QStringLiteral("短"), font, 0).heightForWidth(width));

    // The coach card uses that gap for its explanation, in the muted colour.
    UserDefaults::standard().setInteger(SettingsKeys::onboardingVersion, 1);
    DashboardWindow window;
    window.show();
    drain();
    window.state().startOnboarding();
    drain();
    ASSERT_TRUE(window.onboardingOverlay());
    SpacedText* text = window.onboardingOverlay()->textView();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->lineGap(), 3);
    EXPECT_EQ(text->font().pixelSize(), 12);
    EXPECT_FALSE(text->text().isEmpty());
    EXPECT_GE(text->height(), text->heightForWidth(text->width()));
}

namespace {

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Lets the event loop run until `timer`'s own interval has passed `count` more times: a stretch in
// which a running breathing would have drawn frames.
void letFramesPass(int count)
{
    QTimer ticks;
    int ticked = 0;
    QObject::connect(&ticks, &QTimer::timeout, [&ticked] { ++ticked; });
    ticks.start(DashboardOnboardingOverlay::breathingFrameMilliseconds);
    ASSERT_TRUE(eventually([&] { return ticked >= count; }));
}

} // namespace

// Every frame of the breathing repaints the icon alone, from a picture of the mascot or symbol
// made once; the card and the dimmed window around it are not drawn again.
TEST_F(OverlayTest, BreathingDrawsItsStillPartsOnceAndRepaintsOnlyTheIcon)
{
    for (Step step : {Step::welcome, Step::agents}) {
        UserDefaults::standard().setString(SettingsKeys::appTheme, QStringLiteral("light"));
        DashboardOnboardingOverlay overlay(step, nullptr, 2, {});
        overlay.resize(1060, 720);
        overlay.show();
        ASSERT_TRUE(eventually([&] { return overlay.isBreathing() && overlay.breathingCounts().frames >= 2; })) << int(step);
        PaintCounter overlayPaints(&overlay);
        PaintCounter cardPaints(overlay.card());
        const int frames = overlay.breathingCounts().frames;
        ASSERT_TRUE(eventually([&] { return overlay.breathingCounts().frames >= frames + 12; })) << int(step);
        EXPECT_EQ(overlay.breathingCounts().stillBuilds, 1) << int(step);
        EXPECT_EQ(overlayPaints.paints, 0) << int(step);
        EXPECT_EQ(cardPaints.paints, 0) << int(step);

        // The icon moves between frames: two pictures half a period apart differ.
        const QImage rest = overlay.icon()->grab().toImage();
        ASSERT_TRUE(eventually([&] {
            QCoreApplication::processEvents();
            return overlay.icon()->grab().toImage() != rest;
        })) << int(step);

        // A new appearance makes the picture again, once.
        UserDefaults::standard().setString(SettingsKeys::appTheme, QStringLiteral("dark"));
        const int afterChange = overlay.breathingCounts().frames;
        ASSERT_TRUE(eventually([&] { return overlay.breathingCounts().frames >= afterChange + 5; })) << int(step);
        EXPECT_EQ(overlay.breathingCounts().stillBuilds, 2) << int(step);
        // Its background is the card's, in the new appearance.
        const QImage icon = overlay.icon()->grab().toImage();
        EXPECT_TRUE(nearColor(icon.pixelColor(1, 1), OnePalette::card().resolve(Appearance::Dark), 2)) << int(step);
    }
    UserDefaults::standard().setString(SettingsKeys::appTheme, QStringLiteral("light"));
}

// The breathing draws nothing while nobody can see it, and comes back when the card shows again.
TEST_F(OverlayTest, BreathingStopsWhileTheWindowIsHiddenMinimisedOrMotionIsReduced)
{
    const struct {
        const char* name;
        std::function<void(QWidget&)> away;
        std::function<void(QWidget&)> back;
    } ways[] = {
        {"hidden", [](QWidget& w) { w.hide(); }, [](QWidget& w) { w.show(); }},
        {"minimised", [](QWidget& w) { w.showMinimized(); }, [](QWidget& w) { w.showNormal(); }},
        {"reduced motion", [](QWidget&) { AppearanceManager::shared().setReduceMotion(true); },
         [](QWidget&) { AppearanceManager::shared().setReduceMotion(false); }},
    };
    for (const auto& way : ways) {
        DashboardOnboardingOverlay overlay(Step::welcome, nullptr, 0, {});
        overlay.resize(1060, 720);
        overlay.show();
        ASSERT_TRUE(eventually([&] { return overlay.isBreathing() && overlay.breathingCounts().frames >= 3; })) << way.name;

        way.away(overlay);
        drain();
        EXPECT_FALSE(overlay.isBreathing()) << way.name;
        EXPECT_EQ(overlay.breathingPhase(), 0.0) << way.name;
        const int frames = overlay.breathingCounts().frames;
        letFramesPass(8);
        // One last frame may draw the icon at rest; none follows.
        EXPECT_LE(overlay.breathingCounts().frames, frames + 1) << way.name;

        way.back(overlay);
        ASSERT_TRUE(eventually([&] { return overlay.isBreathing(); })) << way.name;
        const int resumed = overlay.breathingCounts().frames;
        EXPECT_TRUE(eventually([&] { return overlay.breathingCounts().frames >= resumed + 3; })) << way.name;
    }
}

// Run by the next test under an X server of its own: a window that leaves the screen without
// being hidden (unmapped, as a window manager does with a window on another desktop) is not
// exposed, and its coach icon waits.
TEST(OverlayUnderX, DISABLED_BreathingWaitsWhileTheWindowIsNotExposed)
{
    TempHome home;
    AppearanceManager::shared().setReduceMotion(false);
    DashboardOnboardingOverlay overlay(Step::welcome, nullptr, 0, {});
    overlay.resize(900, 600);
    overlay.show();
    ASSERT_TRUE(eventually([&] { return overlay.windowHandle() && overlay.windowHandle()->isExposed(); }));
    ASSERT_TRUE(eventually([&] { return overlay.isBreathing(); }));

    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(connection));
    const auto window = xcb_window_t(overlay.winId());
    xcb_unmap_window(connection, window);
    xcb_flush(connection);
    EXPECT_TRUE(eventually([&] { return !overlay.isBreathing(); })) << "still breathing off the screen";
    EXPECT_TRUE(overlay.isVisible());
    xcb_map_window(connection, window);
    xcb_flush(connection);
    EXPECT_TRUE(eventually([&] { return overlay.isBreathing(); })) << "not breathing once back";
    xcb_disconnect(connection);
}

TEST(OverlayUnderX, BreathingWaitsWhileTheWindowIsNotExposed)
{
    PrivateDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "no private X server";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display.name());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    expectDisabledTestPasses(env, QStringLiteral("OverlayUnderX.DISABLED_BreathingWaitsWhileTheWindowIsNotExposed"));
}

// The welcome card holds the keyboard and dims the window behind it, in both appearances and
// languages.
TEST_F(OverlayTest, WelcomeDimsTheWindowAndKeepsTheKeyboardOnTheCard)
{
    const struct {
        const char* theme;
        const char* language;
        QString mainTitle;
    } cases[] = {
        {"light", "zh-Hans", QStringLiteral("开始看看")},
        {"dark", "zh-Hans", QStringLiteral("开始看看")},
        {"light", "en", QString()},
        {"dark", "en", QString()},
    };
    for (const auto& c : cases) {
        const std::string name = std::string(c.theme) + " " + c.language;
        TempHome fresh;
        UserDefaults& defaults = UserDefaults::standard();
        defaults.setString(SettingsKeys::appTheme, QString::fromLatin1(c.theme));
        defaults.setString(SettingsKeys::appLanguage, QString::fromLatin1(c.language));
        ASSERT_EQ(AppearanceManager::shared().current(), QLatin1String(c.theme) == QLatin1String("dark") ? Appearance::Dark : Appearance::Light);
        DashboardWindow window;
        window.show();
        window.activateWindow();
        // A first start: the tour opens by itself.
        ASSERT_TRUE(eventually([&] { return window.onboardingOverlay() != nullptr; })) << name;
        ASSERT_TRUE(eventually([&] { return !window.coachChange()->isRunning(); })) << name;
        drain();
        DashboardOnboardingOverlay* overlay = window.onboardingOverlay();
        const QImage dimmed = window.grab().toImage();

        // The focus is on the card's main button, whatever held it before.
        QAbstractButton* main = overlay->footerButton(Action::next);
        ASSERT_TRUE(main) << name;
        EXPECT_EQ(overlay->mainButton(), main) << name;
        EXPECT_EQ(window.focusWidget(), main) << name << " focus on "
                                              << (window.focusWidget() ? spokenName(window.focusWidget()).toStdString() : "none");
        if (!c.mainTitle.isEmpty()) {
            EXPECT_EQ(main->text(), c.mainTitle) << name;
        } else {
            EXPECT_EQ(main->text(), L10n::string(QStringLiteral("开始看看"))) << name;
            EXPECT_NE(main->text(), QStringLiteral("开始看看")) << name;
        }

        // Tab and Shift+Tab go round the card's controls and never leave it.
        for (Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
            QSet<QWidget*> met;
            for (int i = 0; i < 7; ++i) {
                QWidget* from = window.focusWidget();
                ASSERT_TRUE(from) << name;
                QTest::keyClick(from, key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
                QWidget* to = window.focusWidget();
                ASSERT_TRUE(to) << name;
                EXPECT_TRUE(overlay->card()->isAncestorOf(to)) << name << " " << int(key) << " reached " << spokenName(to).toStdString();
                met.insert(to);
            }
            EXPECT_EQ(met, (QSet<QWidget*>{overlay->closeButton(), main})) << name << " " << int(key);
        }

        // Return presses the focused button: the main one goes on to the next card.
        const QRect card = overlay->card()->geometry();
        main->setFocus(Qt::TabFocusReason);
        QTest::keyClick(main, Qt::Key_Return);
        drain();
        EXPECT_EQ(window.state().onboardingStep(), Step::overview) << name;

        // The same window without the tour: every pixel around the card is the one beneath at
        // 84 % (black at 0.16 over it), the sidebar's and the page's alike.
        window.state().finishOnboarding();
        ASSERT_TRUE(eventually([&] { return !window.onboardingOverlay() && !window.coachChange()->isRunning(); })) << name;
        drain();
        const QImage plain = window.grab().toImage();
        ASSERT_EQ(plain.size(), dimmed.size());
        const QPoint samples[] = {
            {card.left() - 60, card.center().y()},           // the page, left of the card
            {card.right() + 60, card.center().y()},          // and right of it
            {card.center().x(), card.top() - 60},            // above it
            {20, 20},                                        // the sidebar
            {window.width() - 20, window.height() - 20},     // the far corner
        };
        for (const QPoint& at : samples) {
            const QColor under = plain.pixelColor(at);
            const QColor shown = dimmed.pixelColor(at);
            const QColor expected = QColor::fromRgbF(under.redF() * 0.84f, under.greenF() * 0.84f, under.blueF() * 0.84f);
            EXPECT_TRUE(nearColor(shown, expected, 3))
                << name << " at " << at.x() << "," << at.y() << ": " << shown.name().toStdString() << " over "
                << under.name().toStdString() << ", expected " << expected.name().toStdString();
        }
    }
}

// The sidebar's ring swings only where the step draws one, and a frame repaints the ring's area
// alone: the other rows are not drawn again.
TEST_F(OverlayTest, SidebarPulseRepaintsOnlyTheRingOfTheStep)
{
    UserDefaults::standard().setInteger(SettingsKeys::onboardingVersion, 1);
    const struct {
        Step step;
        std::optional<Page> ringedRow;
    } cases[] = {
        {Step::welcome, std::nullopt},
        {Step::overview, Page::overview},
        {Step::agents, Page::agents},
        {Step::setup, std::nullopt},
    };
    for (const auto& c : cases) {
        DashboardWindow window;
        window.show();
        drain();
        window.state().startOnboarding();
        while (window.state().onboardingStep() != c.step)
            window.state().moveOnboardingForward();
        ASSERT_TRUE(eventually([&] { return window.state().onboardingPulse() && !window.coachChange()->isRunning(); }))
            << int(c.step);
        drain();
        DashboardSidebar* sidebar = window.sidebar();
        const bool ringsSomething = c.step != Step::welcome;
        EXPECT_EQ(sidebar->isPulsing(), ringsSomething) << int(c.step);
        EXPECT_EQ(sidebar->pulseArea().isEmpty(), !ringsSomething) << int(c.step);
        if (!ringsSomething)
            continue;
        // The ring is drawn anew as it swings.
        const QImage before = sidebar->grab(sidebar->pulseArea()).toImage();
        ASSERT_TRUE(eventually([&] { return sidebar->grab(sidebar->pulseArea()).toImage() != before; })) << int(c.step);
        drain();
        std::vector<std::unique_ptr<PaintCounter>> others;
        for (Page row : DashboardDestinations::allCases()) {
            if (row == c.ringedRow)
                continue;
            QWidget* button = sidebar->rowButton(row);
            if (!sidebar->pulseArea().intersects(QRect(button->mapTo(sidebar, QPoint(0, 0)), button->size())))
                others.push_back(std::make_unique<PaintCounter>(button));
        }
        ASSERT_FALSE(others.empty()) << int(c.step);
        letFramesPass(10);
        for (const auto& counter : others)
            EXPECT_EQ(counter->paints, 0) << int(c.step);
    }
}

// The card takes the focus when it shows and gives it back when it goes: the ring follows the
// input that led there. A key that opened the card (Return on "看看怎么用") or closed it (Escape)
// leaves the ring on where the focus went, as Tab would; a click leaves none.
TEST_F(OverlayTest, FocusTheCardMovesShowsTheRingOnlyAfterAKey)
{
    enum class By { key, click };
    const struct {
        By opened;
        By closed;
    } cases[] = {{By::key, By::key}, {By::key, By::click}, {By::click, By::key}, {By::click, By::click}};
    for (const auto& c : cases) {
        const std::string name = std::string("opened by ") + (c.opened == By::key ? "key" : "click") + ", closed by "
                                 + (c.closed == By::key ? "key" : "click");
        TempHome fresh;
        // As the program starts: Return presses a focused button.
        ApplicationStyle::install();
        UserDefaults::standard().setInteger(SettingsKeys::onboardingVersion, SettingsKeys::currentOnboardingVersion);
        DashboardWindow window;
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window)) << name;
        drain();
        QAbstractButton* help = window.sidebar()->helpButton();
        ASSERT_TRUE(help) << name;

        if (c.opened == By::key) {
            tabTo(help);
            ASSERT_EQ(window.focusWidget(), help) << name;
            QTest::keyClick(help, Qt::Key_Return);
        } else {
            QTest::mouseClick(help, Qt::LeftButton);
        }
        ASSERT_TRUE(eventually([&] { return window.onboardingOverlay() && window.onboardingOverlay()->isVisible(); })) << name;
        drain();
        QAbstractButton* main = window.onboardingOverlay()->mainButton();
        ASSERT_TRUE(main) << name;
        ASSERT_EQ(window.focusWidget(), main) << name;
        EXPECT_EQ(showsFocusRing(main), c.opened == By::key) << name << ": the card shows";

        if (c.closed == By::key)
            QTest::keyClick(main, Qt::Key_Escape);
        else
            QTest::mouseClick(window.onboardingOverlay()->closeButton(), Qt::LeftButton);
        ASSERT_TRUE(eventually([&] { return !window.onboardingOverlay(); })) << name;
        drain();
        ASSERT_EQ(window.focusWidget(), help) << name;
        EXPECT_EQ(showsFocusRing(help), c.closed == By::key) << name << ": the card goes";
    }
}

// At its largest the coral halo reaches 1.12 times the icon's frame: it stays round, not cut
// square at the frame's edges, while the frame keeps its place in the card (the title and text
// begin where they did).
TEST_F(OverlayTest, TheHaloAtItsLargestIsWholeAndTheFrameKeepsItsPlace)
{
    for (const char* theme : {"light", "dark"}) {
        UserDefaults::standard().setString(SettingsKeys::appTheme, QString::fromLatin1(theme));
        const QColor card = OnePalette::card().resolve(AppearanceManager::shared().current());
        for (Step step : {Step::welcome, Step::agents}) {
            const std::string name = std::string(theme) + " " + std::to_string(int(step));
            const int frame = OnboardingCoach::content(step).iconSize;
            DashboardOnboardingOverlay overlay(step, nullptr, 2, {});
            overlay.resize(1060, 720);
            overlay.show();
            drain();
            EXPECT_EQ(overlay.textView()->geometry().left(), 22 + frame + 14) << name;

            overlay.holdBreathing(1.0);
            const QImage picture = overlay.card()->grab().toImage();
            const qreal ratio = picture.devicePixelRatio();
            const QPointF centre = QRectF(overlay.icon()->geometry()).center();
            const qreal radius = frame / 2.0 * 1.12;
            // Left, top and right of the icon (below it lies the mascot's shadow): the halo just
            // inside its edge, the card just outside it.
            for (const QPointF direction : {QPointF(-1, 0), QPointF(0, -1), QPointF(1, 0)}) {
                const QPoint in = ((centre + direction * (radius - 1.5)) * ratio).toPoint();
                const QPoint out = ((centre + direction * (radius + 1.5)) * ratio).toPoint();
                const QColor halo = picture.pixelColor(in);
                EXPECT_GT(colorDistance(halo, card), 12) << name << ": no halo at " << in.x() << "," << in.y();
                EXPECT_GT(halo.red() - halo.blue(), card.red() - card.blue()) << name << ": not coral at " << in.x() << "," << in.y();
                EXPECT_LE(colorDistance(picture.pixelColor(out), card), 3) << name << ": past the halo at " << out.x() << "," << out.y();
            }
            overlay.holdBreathing(std::nullopt);
            EXPECT_EQ(overlay.isBreathing(), true) << name;
        }
    }
    UserDefaults::standard().setString(SettingsKeys::appTheme, QStringLiteral("light"));
}

namespace {

// Whether a line may end before `next` after `last`: not between two Han characters, where it
// would split a word ("统 / 计数字", "默 / 认值").
bool breakAllowed(QChar last, QChar next)
{
    return !(last.script() == QChar::Script_Han && next.script() == QChar::Script_Han);
}

// Every card's Chinese title and text at the widths the card takes (360 and 430 at the ends of its
// range, and the welcome's 480), wrapped as the card draws them: each break where a phrase allows,
// no line wider than its column, nothing left out.
void expectCoachTextBreaksWhereAPhraseAllows()
{
    UserDefaults::standard().setString(SettingsKeys::appLanguage, QStringLiteral("zh-Hans"));
    for (Step step : DashboardOnboardingSteps::allCases()) {
        const QList<int> overlayWidths = step == Step::welcome ? QList<int>{1060} : QList<int>{660, 700, 730, 1060};
        for (int overlayWidth : overlayWidths) {
            DashboardOnboardingOverlay overlay(step, nullptr, 2, {});
            overlay.resize(overlayWidth, 720);
            overlay.show();
            drain();
            const std::string name = std::to_string(int(step)) + " on a card " + std::to_string(overlay.card()->width())
                                     + " wide at " + std::to_string(overlay.devicePixelRatioF()) + "x";
            for (SpacedText* text : {overlay.titleView(), overlay.textView()}) {
                const int width = text->width();
                const QStringList lines = text->lines(width);
                EXPECT_EQ(lines.join(QString()), text->text()) << name;
                if (text == overlay.textView() && (step == Step::agents || step == Step::setup)) {
                    EXPECT_GE(lines.size(), 2) << name << ": the card's narrow column wraps it";
                }
                const QFontMetricsF metrics(text->font(), text);
                for (qsizetype i = 0; i < lines.size(); ++i) {
                    EXPECT_LE(metrics.horizontalAdvance(lines.at(i).trimmed()), width + 0.5)
                        << name << ": line " << i << " \"" << lines.at(i).toStdString() << "\" is wider than " << width;
                    if (i == 0)
                        continue;
                    const QString before = lines.at(i - 1);
                    EXPECT_TRUE(breakAllowed(before.back(), lines.at(i).front()))
                        << name << ": \"" << before.toStdString() << "\" / \"" << lines.at(i).toStdString() << "\"";
                }
            }
        }
    }
}

} // namespace

// The coach card's Chinese text breaks where a phrase allows, as a person sets it, at 1× and at 2×.
TEST_F(OverlayTest, CoachTextBreaksOnlyWhereAPhraseAllows)
{
    expectCoachTextBreaksWhereAPhraseAllows();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    expectDisabledTestPasses(env, QStringLiteral("OverlayTest.DISABLED_CoachTextBreaksOnlyWhereAPhraseAllowsAtTwiceThePixels"));
}

// Run by the test above on a screen of twice the pixels per point.
TEST_F(OverlayTest, DISABLED_CoachTextBreaksOnlyWhereAPhraseAllowsAtTwiceThePixels)
{
    QWidget probe;
    ASSERT_EQ(probe.devicePixelRatioF(), 2);
    expectCoachTextBreaksWhereAPhraseAllows();
}
