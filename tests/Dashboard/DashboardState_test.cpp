#include "Dashboard/DashboardState.h"

#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "UI/Appearance.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Step = DashboardOnboardingStep;
using Page = DashboardDestination;

QString raw(UserDefaults& defaults)
{
    return defaults.stringValue(SettingsKeys::dashboardDestination);
}

// Runs queued zero-delay work (the pulse start, opening settings).
void nextTurn()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

class DashboardStateTest : public ::testing::Test {
protected:
    void SetUp() override { AppearanceManager::shared().setReduceMotion(false); }
    void TearDown() override { AppearanceManager::shared().setReduceMotion(false); }

    TempHome home;
    UserDefaults& defaults = UserDefaults::standard();
};

} // namespace

TEST(DashboardDestination, RawValuesRoundTripExactly)
{
    const char* raws[] = {"overview", "system", "agents", "screenTime", "components"};
    ASSERT_EQ(DashboardDestinations::allCases().size(), 5);
    for (int i = 0; i < 5; ++i) {
        const Page page = DashboardDestinations::allCases()[i];
        EXPECT_EQ(DashboardDestinations::rawValue(page), QString::fromUtf8(raws[i]));
        EXPECT_EQ(DashboardDestinations::fromRawValue(QString::fromUtf8(raws[i])), page);
    }
    for (const char* bad : {"Agents", "", "screentime", " overview", "overview ", "settings"})
        EXPECT_FALSE(DashboardDestinations::fromRawValue(QString::fromUtf8(bad))) << bad;
}

TEST(DashboardOnboardingStep, StepTable)
{
    struct Case {
        int raw;
        std::optional<Page> page;
        std::optional<Page> row;
        bool settingsButton;
    } cases[] = {
        {0, std::nullopt, std::nullopt, false},
        {1, Page::overview, Page::overview, false},
        {2, Page::system, Page::system, false},
        {3, Page::agents, Page::agents, false},
        {4, Page::components, Page::components, false},
        {5, Page::components, std::nullopt, true},
    };
    for (const Case& c : cases) {
        const auto step = DashboardOnboardingSteps::fromRawValue(c.raw);
        ASSERT_TRUE(step) << c.raw;
        EXPECT_EQ(int(*step), c.raw);
        EXPECT_EQ(DashboardOnboardingSteps::page(*step), c.page) << c.raw;
        EXPECT_EQ(DashboardOnboardingSteps::highlightedRow(*step), c.row) << c.raw;
        EXPECT_EQ(DashboardOnboardingSteps::highlightsSettingsButton(*step), c.settingsButton) << c.raw;
    }
    for (int bad : {-1, 6, 100})
        EXPECT_FALSE(DashboardOnboardingSteps::fromRawValue(bad)) << bad;
}

TEST_F(DashboardStateTest, SelectionFollowsTheSettingBothWays)
{
    DashboardState state(defaults);
    state.contentAppeared();
    EXPECT_EQ(state.selection(), Page::overview);

    // Another part of the program picks a page while the window is open.
    defaults.setString(SettingsKeys::dashboardDestination, QStringLiteral("screenTime"));
    EXPECT_EQ(state.selection(), Page::screenTime);

    // A click writes the setting back.
    state.setSelection(Page::agents);
    EXPECT_EQ(raw(defaults), QStringLiteral("agents"));

    // A text naming no page, written while another page is selected, falls back and is rewritten.
    defaults.setString(SettingsKeys::dashboardDestination, QStringLiteral("Agents"));
    EXPECT_EQ(state.selection(), Page::overview);
    EXPECT_EQ(raw(defaults), QStringLiteral("overview"));
}

TEST_F(DashboardStateTest, AppearingPicksTheStoredPageAndLeavesAnUnknownTextAlone)
{
    struct Case {
        std::optional<const char*> stored;
        Page expected;
        std::optional<const char*> storedAfter;
    } cases[] = {
        {"agents", Page::agents, "agents"},
        {"Agents", Page::overview, "Agents"},
        {"", Page::overview, ""},
        {std::nullopt, Page::overview, std::nullopt},
    };
    for (const Case& c : cases) {
        TempHome caseHome;
        UserDefaults& d = UserDefaults::standard();
        if (c.stored)
            d.setString(SettingsKeys::dashboardDestination, QString::fromUtf8(*c.stored));
        DashboardState state(d);
        state.contentAppeared();
        EXPECT_EQ(state.selection(), c.expected) << c.stored.value_or("(none)");
        const auto after = d.string(SettingsKeys::dashboardDestination);
        if (c.storedAfter)
            EXPECT_EQ(after, QString::fromUtf8(*c.storedAfter));
        else
            EXPECT_FALSE(after) << "appearing must not write the setting";
    }
}

TEST_F(DashboardStateTest, NoSelectionRewritesTheSettingOnlyWhenItChanges)
{
    DashboardState state(defaults);
    defaults.setString(SettingsKeys::dashboardDestination, QStringLiteral("system"));
    ASSERT_EQ(state.selection(), Page::system);
    state.setSelection(std::nullopt);
    EXPECT_EQ(raw(defaults), QStringLiteral("overview"));
    EXPECT_EQ(state.selection(), Page::overview);

    // With the setting already "overview" nothing echoes back: no row is selected, the overview shows.
    state.setSelection(std::nullopt);
    EXPECT_FALSE(state.selection());
    EXPECT_EQ(state.shownPage(), Page::overview);
}

TEST_F(DashboardStateTest, TourWalksForwardAndBackAcrossThePages)
{
    DashboardState state(defaults);
    state.setSelection(Page::screenTime);
    state.startOnboarding();
    EXPECT_EQ(state.onboardingStep(), Step::welcome);
    EXPECT_EQ(state.selection(), Page::overview);

    // (step reached by "next", page selected after it)
    const std::pair<Step, Page> forward[] = {
        {Step::overview, Page::overview}, {Step::system, Page::system},         {Step::agents, Page::agents},
        {Step::components, Page::components}, {Step::setup, Page::components},
    };
    for (const auto& [step, page] : forward) {
        state.moveOnboardingForward();
        EXPECT_EQ(state.onboardingStep(), step);
        EXPECT_EQ(state.selection(), page);
        EXPECT_EQ(raw(defaults), DashboardDestinations::rawValue(page));
    }
    EXPECT_EQ(defaults.integerValue(SettingsKeys::onboardingVersion), 0);

    const std::pair<Step, Page> backward[] = {
        {Step::components, Page::components}, {Step::agents, Page::agents}, {Step::system, Page::system},
        {Step::overview, Page::overview},
    };
    for (const auto& [step, page] : backward) {
        state.moveOnboardingBack();
        EXPECT_EQ(state.onboardingStep(), step);
        EXPECT_EQ(state.selection(), page);
    }
    // Welcome keeps whatever page is selected; back at Welcome does nothing.
    state.setSelection(Page::system);
    state.moveOnboardingBack();
    EXPECT_EQ(state.onboardingStep(), Step::welcome);
    EXPECT_EQ(state.selection(), Page::system);
    state.moveOnboardingBack();
    EXPECT_EQ(state.onboardingStep(), Step::welcome);
}

TEST_F(DashboardStateTest, EveryWayOfEndingTheTourStoresTheVersion)
{
    struct Case {
        const char* name;
        std::function<void(DashboardState&)> end;
        bool opensSettings;
    } cases[] = {
        {"skip", [](DashboardState& s) { s.finishOnboarding(); }, false},
        {"escape", [](DashboardState& s) { s.exitCommand(); }, false},
        {"next on setup",
         [](DashboardState& s) {
             while (s.onboardingStep())
                 s.moveOnboardingForward();
         },
         false},
        {"open settings", [](DashboardState& s) { s.finishOnboardingAndOpenSettings(); }, true},
    };
    for (const Case& c : cases) {
        TempHome caseHome;
        UserDefaults& d = UserDefaults::standard();
        int settingsOpened = 0;
        int choosersClosed = 0;
        DashboardServices services;
        services.openSettings = [&] { ++settingsOpened; };
        services.cancelConnection = [&] { ++choosersClosed; };
        DashboardState state(d, services);
        state.startOnboarding();
        state.moveOnboardingForward();
        state.moveOnboardingForward();
        nextTurn();
        EXPECT_TRUE(state.onboardingPulse()) << c.name;

        c.end(state);
        EXPECT_FALSE(state.onboardingStep()) << c.name;
        EXPECT_FALSE(state.onboardingPulse()) << c.name;
        EXPECT_EQ(d.integerValue(SettingsKeys::onboardingVersion), 1) << c.name;
        EXPECT_EQ(choosersClosed, 1) << c.name << ": a folder chooser the tour opened goes with it";
        // Settings open on the next turn, not inside the handler that closed the tour.
        EXPECT_EQ(settingsOpened, 0) << c.name;
        nextTurn();
        EXPECT_EQ(settingsOpened, c.opensSettings ? 1 : 0) << c.name;

        // Done: appearing again schedules nothing, but the help button still starts it.
        state.contentAppeared();
        EXPECT_FALSE(state.isDelayedStartPending()) << c.name;
        state.startOnboarding();
        EXPECT_EQ(state.onboardingStep(), Step::welcome) << c.name;
    }
}

TEST_F(DashboardStateTest, EscapeWithoutATourDoesNothing)
{
    int choosersClosed = 0;
    DashboardServices services;
    services.cancelConnection = [&] { ++choosersClosed; };
    DashboardState state(defaults, services);
    state.exitCommand();
    EXPECT_FALSE(state.onboardingStep());
    EXPECT_EQ(choosersClosed, 0) << "without a tour there is no chooser of its own";
    EXPECT_FALSE(defaults.contains(SettingsKeys::onboardingVersion));
}

TEST_F(DashboardStateTest, FirstLaunchStartsTheTourAfterTheDelay)
{
    DashboardState state(defaults);
    state.setSelection(Page::system);
    QElapsedTimer clock;
    clock.start();
    state.contentAppeared();
    ASSERT_TRUE(state.isDelayedStartPending());
    EXPECT_FALSE(state.onboardingStep());
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.onboardingStep().has_value(); }, 3000));
    EXPECT_GE(clock.elapsed(), 540);
    EXPECT_EQ(state.onboardingStep(), Step::welcome);
    EXPECT_EQ(state.selection(), Page::overview);
}

TEST_F(DashboardStateTest, DelayedStartRechecksItsConditions)
{
    struct Case {
        const char* name;
        std::function<void(DashboardState&)> meanwhile;
        std::optional<Step> expected;
    } cases[] = {
        // The help button came first: the tour is already showing and moved on; it is not reset.
        {"help pressed",
         [](DashboardState& s) {
             s.startOnboarding();
             s.moveOnboardingForward();
         },
         Step::overview},
        // The version was stored meanwhile (another window finished the tour).
        {"finished elsewhere",
         [](DashboardState&) { UserDefaults::standard().setInteger(SettingsKeys::onboardingVersion, 1); },
         std::nullopt},
    };
    for (const Case& c : cases) {
        TempHome caseHome;
        DashboardState state(UserDefaults::standard());
        state.contentAppeared();
        c.meanwhile(state);
        QTest::qWait(DashboardState::delayedStartMilliseconds + 150);
        EXPECT_EQ(state.onboardingStep(), c.expected) << c.name;
    }
}

TEST_F(DashboardStateTest, ReduceMotionKeepsThePulseOff)
{
    AppearanceManager::shared().setReduceMotion(true);
    DashboardState state(defaults);
    state.startOnboarding();
    nextTurn();
    EXPECT_EQ(state.onboardingStep(), Step::welcome);
    EXPECT_FALSE(state.onboardingPulse());
}

TEST_F(DashboardStateTest, ConnectingAsksForAScanEvenAfterTheStateIsGone)
{
    defaults.setBool(SettingsKeys::claudeMonitoringEnabled, false);
    defaults.setBool(SettingsKeys::piMonitoringEnabled, true);
    int scans = 0;
    int feedbackCleared = 0;
    QList<AgentLogProvider> asked;
    std::function<void()> finishFlow;
    DashboardServices services;
    services.refreshAgents = [&] { ++scans; };
    services.clearConnectionFeedback = [&] { ++feedbackCleared; };
    services.detectedProviders = [] {
        return QList<AgentLogProvider>{AgentLogProvider::codex, AgentLogProvider::claude, AgentLogProvider::hermes,
                                       AgentLogProvider::pi};
    };
    services.hasFolder = [](AgentLogProvider p) { return p == AgentLogProvider::codex; };
    services.connectInSequence = [&](const QList<AgentLogProvider>& providers, std::function<void()> done) {
        asked = providers;
        finishFlow = std::move(done);
    };

    auto state = std::make_unique<DashboardState>(defaults, services);
    // Claude and Hermes have their switches off; Codex is already connected.
    EXPECT_EQ(state->onboardingProviders(), (QList<AgentLogProvider>{AgentLogProvider::codex, AgentLogProvider::pi}));
    EXPECT_EQ(state->onboardingMissingProviders(), QList<AgentLogProvider>{AgentLogProvider::pi});

    state->startOnboarding();
    EXPECT_EQ(feedbackCleared, 1);
    state->languageChanged();
    EXPECT_EQ(feedbackCleared, 2);

    state->connectAgentsFromOnboarding();
    EXPECT_EQ(asked, (QList<AgentLogProvider>{AgentLogProvider::codex, AgentLogProvider::pi}));
    EXPECT_EQ(scans, 0);
    state.reset();
    ASSERT_TRUE(finishFlow);
    finishFlow();
    EXPECT_EQ(scans, 1);
}

TEST_F(DashboardStateTest, ConnectingWithNothingDetectedStillAsksForAScan)
{
    int scans = 0;
    DashboardServices services;
    services.refreshAgents = [&] { ++scans; };
    DashboardState state(defaults, services);
    EXPECT_TRUE(state.onboardingProviders().isEmpty());
    EXPECT_TRUE(state.onboardingMissingProviders().isEmpty());
    state.connectAgentsFromOnboarding();
    EXPECT_EQ(scans, 1);
}
