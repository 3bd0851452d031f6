#include "PageFixture.h"
#include "support/WidgetChecks.h"

#include "Dashboard/DashboardSidebar.h"
#include "Dashboard/DashboardWindow.h"
#include "Dashboard/OnboardingOverlay.h"
#include "Dashboard/SpacedText.h"

#include "AgentUsage/AgentLogProvider.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "UI/UiFonts.h"
#include "support/Eventually.h"
#include "support/TempHome.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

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
