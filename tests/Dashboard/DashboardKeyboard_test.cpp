// The dashboard from the keyboard alone: every control that Tab reaches, on every page, draws the
// kit's focus ring and lies wholly in view, as the window is opened at its default size.
#include "AgentPages/AgentPageHarness.h"
#include "Dashboard/SettledWindow.h"

#include "Dashboard/AgentLogFolderGuide.h"
#include "Dashboard/ComponentsPage.h"
#include "Dashboard/DashboardSidebar.h"
#include "Dashboard/DashboardWindow.h"
#include "Dashboard/OverviewPage.h"
#include "Dashboard/SystemPage.h"
#include "UI/Appearance.h"
#include "UI/ApplicationStyle.h"
#include "support/TabWalk.h"

#include <QPushButton>
#include <QToolButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using P = AgentLogProvider;
using Page = DashboardDestination;

// The dashboard as the program builds it, over a store that found Codex and Claude Code (on, not
// connected) and OpenCode (off), so that the agent page shows its cards, rows and manual list.
struct Dashboard {
    explicit Dashboard(AgentPageHarness& h)
    {
        h.publishTwoOnAndOneOff();
        window.setPageFactory(Page::overview, [&h] { return new OverviewPage(h.store()); });
        window.setPageFactory(Page::system, [&h] { return new SystemResourcesPage(h.store()); });
        window.setPageFactory(Page::agents, [&h] { return new AgentUsagePage(h.store(), h.context()); });
        window.setPageFactory(Page::components, [] { return new ComponentManagementPage(); });
        window.resize(DashboardWindow::defaultWidth, DashboardWindow::defaultHeight);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        settleEvents();
    }

    DashboardWindow window;
};

} // namespace

TEST(DashboardKeyboard, EveryTabStopShowsTheRingAndLiesWhollyInView)
{
    ApplicationStyle::install();
    const ReducedMotion reduced;
    // Each page, with stops the walk must pass besides the sidebar's rows and buttons.
    const struct {
        Page page;
        QStringList stops;
    } cases[] = {
        {Page::overview, {}},
        {Page::system, {}},
        {Page::agents, {QStringLiteral("Today"), QStringLiteral("Connect 2 in Turn"), QStringLiteral("Enable and Connect"),
                        QStringLiteral("Add Agent Manually")}},
        {Page::components, {QStringLiteral("Open Card Settings")}},
    };
    for (const char* theme : {"light", "dark"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(theme) + " " + DashboardDestinations::rawValue(c.page).toStdString());
            AgentPageHarness h;
            UserDefaults::standard().setString(SettingsKeys::appLanguage, QStringLiteral("en"));
            UserDefaults::standard().setInteger(SettingsKeys::onboardingVersion, SettingsKeys::currentOnboardingVersion);
            UserDefaults::standard().setString(SettingsKeys::appTheme, QString::fromLatin1(theme));
            Dashboard dashboard(h);
            dashboard.window.state().setSelection(c.page);
            settleEvents();
            // The agents that were not found are listed too.
            if (auto* agents = qobject_cast<AgentUsagePage*>(dashboard.window.currentPage()))
                agents->authorizationGuide()->manualToggle()->click();
            settleEvents();
            dashboard.window.sidebar()->rowButton(Page::overview)->setFocus(Qt::OtherFocusReason);

            const QList<TabStop> stops = walkWithTab(200);
            QStringList names;
            for (const TabStop& stop : stops) {
                ASSERT_TRUE(stop.widget);
                names << stop.name;
                const std::string name = stop.name.toStdString() + " (" + stop.widget->metaObject()->className() + ")";
                EXPECT_GE(stop.ringPixels, 30) << "no ring on " << name;
                EXPECT_EQ(stop.visible, stop.widget->rect()) << name << " is not wholly in view";
            }
            for (const QString& expected : QStringList{QStringLiteral("Cards"), QStringLiteral("Show Me Around"),
                                                       QStringLiteral("Refresh"), QStringLiteral("Settings")}
                     + c.stops)
                EXPECT_TRUE(names.contains(expected)) << expected.toStdString() << " not among "
                                                      << names.join(QStringLiteral(", ")).toStdString();
        }
    }
}

// Every scan redraws the log-folder guide. The control the keyboard is on stays the focus, with its
// ring, in view: the scan used to take the focus away and hand it on as if by Tab, to a control
// not yet laid out that ended half below the window's edge. Once with a scan that changes nothing
// the guide shows, once with one that finds another agent.
TEST(DashboardKeyboard, AScanKeepsTheKeyboardOnTheGuidesControl)
{
    ApplicationStyle::install();
    const struct {
        const char* name;
        std::function<QWidget*(AgentLogFolderGuide*)> control;
    } controls[] = {
        {"the header's button", [](AgentLogFolderGuide* guide) -> QWidget* { return guide->trailingButton(); }},
        {"a row's button", [](AgentLogFolderGuide* guide) -> QWidget* { return guide->rowButton(P::claude); }},
        {"the manual list's toggle", [](AgentLogFolderGuide* guide) -> QWidget* { return guide->manualToggle(); }},
    };
    const struct {
        const char* name;
        QList<P> detected;
    } scans[] = {
        {"the same agents", {P::codex, P::claude, P::opencode}},
        {"Pi found too", {P::codex, P::claude, P::opencode, P::pi}},
    };
    for (const auto& c : controls) {
        for (const auto& scan : scans) {
            SCOPED_TRACE(std::string(c.name) + ", " + scan.name);
            AgentPageHarness h;
            UserDefaults::standard().setString(SettingsKeys::appLanguage, QStringLiteral("en"));
            UserDefaults::standard().setInteger(SettingsKeys::onboardingVersion, SettingsKeys::currentOnboardingVersion);
            Dashboard dashboard(h);
            dashboard.window.state().setSelection(Page::agents);
            settleEvents();
            auto* page = qobject_cast<AgentUsagePage*>(dashboard.window.currentPage());
            ASSERT_NE(page, nullptr);
            dashboard.window.sidebar()->rowButton(Page::components)->setFocus(Qt::OtherFocusReason);
            for (int i = 0; i < 30 && QApplication::focusWidget() != c.control(page->authorizationGuide()); ++i)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            ASSERT_EQ(QApplication::focusWidget(), c.control(page->authorizationGuide()));

            AgentUsageSnapshot scanned;
            scanned.providers = {providerUsage(P::codex, 2'500, 9'500), providerUsage(P::claude, 1'000, 4'000)};
            h.publish(scan.detected, scanned);
            settleEvents();

            QWidget* control = c.control(page->authorizationGuide());
            ASSERT_NE(control, nullptr);
            EXPECT_EQ(QApplication::focusWidget(), control);
            EXPECT_TRUE(showsFocusRing(control));
            EXPECT_EQ(visiblePart(control), control->rect());
        }
    }
}
