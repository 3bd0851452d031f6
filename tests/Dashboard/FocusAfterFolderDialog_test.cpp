// Where the keyboard is after a folder dialog: every control that opens the program's own folder
// dialog (the tour's "连接日志", a settings row's "单独连接" and "更改", "依次连接 N 个" on the
// settings page and on the dashboard's agent page, and a row's "更改" there) gets the focus back
// when the dialog ends, chosen or cancelled, with the ring where a key opened it. While the dialog
// is up, the opener is disabled or hidden; the focus must not fall onto its neighbour meanwhile,
// where the next key would act (Return closing the tour, Space switching an agent off).
#include "AgentPages/AgentPageHarness.h"
#include "Dashboard/SettledWindow.h"
#include "Folders/FolderDialogs.h"
#include "Settings/SettingsWindowHarness.h"

#include "Dashboard/AgentLogFolderGuide.h"
#include "Dashboard/DashboardSidebar.h"
#include "Dashboard/DashboardWindow.h"
#include "Dashboard/OnboardingOverlay.h"
#include "Settings/AgentSettingsPage.h"
#include "UI/ActionButton.h"
#include "UI/Appearance.h"
#include "UI/ApplicationStyle.h"
#include "UI/FileDialogFolderPicker.h"
#include "support/Eventually.h"
#include "support/TabWalk.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using P = AgentLogProvider;
using Page = DashboardDestination;

enum class Ending { chosen, cancelled };
enum class By { key, click };

// One place a folder dialog is opened from: the window, the control that opens it and the control
// that should hold the focus once the dialog has ended, as a person finds them on the screen.
struct Scene {
    QWidget* window = nullptr;
    std::function<QAbstractButton*()> opener;
    std::function<QWidget*(Ending)> expected;
    // How many dialogs the flow opens when each is confirmed.
    int dialogs = 1;
};

// A settings window on its agents page over a home where Codex is connected and Claude Code found
// (and OpenCode found and on, when `two` is set), whose folders the dialog opens in.
struct SettingsScene {
    explicit SettingsScene(bool two)
    {
        UserDefaults::standard().setString(SettingsKeys::settingsPage, SettingsPages::rawValue(SettingsPage::agents));
        access = std::make_unique<AgentLogAccessManager>(nullptr, window.harness.home.home());
        access->setFolderPicker(std::make_shared<FileDialogFolderPicker>(std::nullopt));
        if (two)
            window.findAgentsTwoToConnect(*access);
        else
            window.findAgents(*access);
        const QString home = window.harness.home.home();
        QDir().mkpath(home + QStringLiteral("/.claude/projects"));
        QDir().mkpath(home + QStringLiteral("/.local/share/opencode/storage/message"));
        window.open(900);
        settleEvents();
    }
    // The page's flows use the access manager: the window goes first.
    ~SettingsScene() { window.view.reset(); }
    AgentSettingsPage* page() const { return qobject_cast<AgentSettingsPage*>(window.view->currentPage()); }

    SettingsWindowHarness window;
    std::unique_ptr<AgentLogAccessManager> access;
};

// The dashboard as the program builds it, its tour driven by a coordinator over the harness's
// folders: Codex and Claude Code found (on, not connected) and OpenCode (off).
struct DashboardScene {
    explicit DashboardScene(QList<P> connected = {})
    {
        UserDefaults::standard().setInteger(SettingsKeys::onboardingVersion, SettingsKeys::currentOnboardingVersion);
        for (P provider : connected)
            h.grant(provider);
        h.manager->setFolderPicker(std::make_shared<FileDialogFolderPicker>(std::nullopt));
        h.makeFolder(P::codex);
        h.makeFolder(P::claude);
        h.publishTwoOnAndOneOff();
        DashboardServices services;
        services.detectedProviders = [this] { return h.store().detectedAgentProviders(); };
        services.hasFolder = [this](P provider) { return h.manager->location(provider).has_value(); };
        services.connectInSequence = [this](const QList<P>& providers, std::function<void()> done) {
            tour.setAskingWindow(window->windowHandle());
            tour.connectInSequence(providers, [done = std::move(done)](bool) {
                if (done)
                    done();
            });
        };
        window = std::make_unique<DashboardWindow>(std::move(services));
        window->setOnboardingAuthorization(&tour);
        window->setPageFactory(Page::agents, [this] { return new AgentUsagePage(h.store(), h.context()); });
        window->resize(DashboardWindow::defaultWidth, DashboardWindow::defaultHeight);
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        settleEvents();
    }
    ~DashboardScene() { window->setOnboardingAuthorization(nullptr); }

    AgentLogFolderGuide* guide() const
    {
        auto* page = qobject_cast<AgentUsagePage*>(window->currentPage());
        return page ? page->authorizationGuide() : nullptr;
    }
    // The tour on its agents step.
    DashboardOnboardingOverlay* tourOnAgents()
    {
        window->state().startOnboarding();
        while (window->state().onboardingStep() != DashboardOnboardingStep::agents)
            window->state().moveOnboardingForward();
        settleEvents();
        return window->onboardingOverlay();
    }

    AgentPageHarness h;
    AgentAuthorizationCoordinator tour{*h.manager};
    std::unique_ptr<DashboardWindow> window;
};

QString focusName(QWidget* window)
{
    QWidget* focus = window->focusWidget();
    return focus ? spokenName(focus) + QStringLiteral(" (") + QString::fromLatin1(focus->metaObject()->className())
                       + QLatin1Char(')')
                 : QStringLiteral("nothing");
}

// Opens the dialog from the scene's opener as a person does (Tab and Return, or a click), ends every
// dialog the flow opens the same way (Return or Escape, or a click on its confirm or cancel
// button), and checks where the focus is meanwhile and afterwards.
void runScene(const Scene& scene, Ending ending, By by, const std::string& name)
{
    // A case that fails half-way leaves no dialog to the next.
    struct LeftDialogs {
        ~LeftDialogs()
        {
            for (QFileDialog* dialog : openDialogs())
                dialog->reject();
            settleEvents();
        }
    } leftDialogs;
    QAbstractButton* opener = scene.opener();
    ASSERT_TRUE(opener) << name;
    QWidget* window = scene.window;
    if (by == By::key) {
        tabTo(opener);
        ASSERT_EQ(window->focusWidget(), opener) << name << ": Tab reached " << focusName(window).toStdString();
        ASSERT_TRUE(showsFocusRing(opener)) << name;
        QTest::keyClick(opener, Qt::Key_Return);
    } else {
        QTest::mouseClick(opener, Qt::LeftButton);
    }
    const int dialogs = ending == Ending::chosen ? scene.dialogs : 1;
    for (int i = 0; i < dialogs; ++i) {
        QFileDialog* dialog = nullptr;
        ASSERT_TRUE(eventually([&] { return (dialog = openDialog()) != nullptr; })) << name << ": dialog " << i + 1;
        // Nothing in the window that a key would press holds its focus while the dialog is up.
        EXPECT_FALSE(qobject_cast<QAbstractButton*>(window->focusWidget()))
            << name << ": while the dialog is up the focus is on " << focusName(window).toStdString();
        const Qt::Key key = ending == Ending::chosen ? Qt::Key_Return : Qt::Key_Escape;
        // The dialog takes the keyboard as it opens. Until the application has it as its active
        // window too, the shortcuts of the window behind it (Escape, which ends the tour) come first.
        ASSERT_TRUE(eventually([&] { return QApplication::activeWindow() == dialog; }))
            << name << ": the active window is "
            << (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className() : "none");
        if (by == By::key) {
            QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, key);
        } else {
            auto* buttons = dialog->findChild<QDialogButtonBox*>();
            ASSERT_TRUE(buttons) << name;
            QAbstractButton* button = buttons->button(ending == Ending::chosen ? QDialogButtonBox::Open : QDialogButtonBox::Cancel);
            ASSERT_TRUE(button && button->isEnabled()) << name;
            QTest::mouseClick(button, Qt::LeftButton);
        }
        const QPointer<QFileDialog> ended(dialog);
        ASSERT_TRUE(eventually([&] { return !ended || !ended->isVisible(); })) << name << ": the dialog stays";
        settleEvents();
    }
    ASSERT_TRUE(eventually([&] { return openDialogs().isEmpty(); })) << name;
    window->activateWindow();
    QWidget* expected = scene.expected(ending);
    ASSERT_TRUE(expected) << name;
    EXPECT_TRUE(eventually([&] { return window->isActiveWindow() && window->focusWidget() == expected; }, 5000))
        << name << ": the focus is on " << focusName(window).toStdString() << ", not on "
        << spokenName(expected).toStdString();
    settleEvents();
    EXPECT_EQ(showsFocusRing(expected), by == By::key) << name << ": ring on " << spokenName(expected).toStdString();
}

// A settings row's own button (Connect, or Change once connected), back on the same button.
std::function<void(Ending, By, const std::string&)> settingsRowButton(P provider)
{
    return [provider](Ending ending, By by, const std::string& name) {
        SettingsScene s(false);
        ASSERT_TRUE(s.page()) << name;
        const auto button = [&s, provider] { return s.page()->providerRow(provider)->connectButton(); };
        const Scene scene{s.window.view.get(), button, [&button](Ending) -> QWidget* { return button(); }};
        runScene(scene, ending, by, name);
    };
}

} // namespace

TEST(FocusAfterFolderDialog, TheControlThatOpenedTheDialogHasTheFocusAgainRingedWhereAKeyOpenedIt)
{
    ApplicationStyle::install();
    const ReducedMotion reduced;
    const struct {
        const char* name;
        std::function<void(Ending, By, const std::string&)> run;
    } openers[] = {
        {"the tour's Connect Logs",
         [](Ending ending, By by, const std::string& name) {
             DashboardScene d;
             DashboardOnboardingOverlay* overlay = d.tourOnAgents();
             ASSERT_TRUE(overlay) << name;
             const Scene scene{
                 d.window.get(),
                 [&d] { return d.window->onboardingOverlay()->footerButton(OnboardingCoach::Action::connectAgents); },
                 [&d](Ending ending) -> QWidget* {
                     // Every folder connected: "下一步" in place of the two buttons; else "连接日志" again.
                     DashboardOnboardingOverlay* now = d.window->onboardingOverlay();
                     return now ? now->footerButton(ending == Ending::chosen ? OnboardingCoach::Action::next
                                                                             : OnboardingCoach::Action::connectAgents)
                                : nullptr;
                 },
                 2};
             runScene(scene, ending, by, name);
             if (ending == Ending::chosen) {
                 EXPECT_EQ(d.window->onboardingOverlay()->mainButton()->text(), QStringLiteral("下一步")) << name;
             }
         }},
        {"a settings row's Connect", settingsRowButton(P::claude)},
        {"a settings row's Change", settingsRowButton(P::codex)},
        {"the settings page's Connect N in Turn",
         [](Ending ending, By by, const std::string& name) {
             SettingsScene s(true);
             ASSERT_TRUE(s.page()) << name;
             const Scene scene{s.window.view.get(), [&s] { return s.page()->summaryButton(); },
                               [&s](Ending ending) -> QWidget* {
                                   // Every folder connected, the button is gone: the first agent it
                                   // connected has the focus, on its "更改".
                                   return ending == Ending::chosen ? s.page()->providerRow(P::claude)->connectButton()
                                                                   : s.page()->summaryButton();
                               },
                               2};
             runScene(scene, ending, by, name);
         }},
        {"the agent page's Connect N in Turn",
         [](Ending ending, By by, const std::string& name) {
             DashboardScene d;
             d.window->state().setSelection(Page::agents);
             settleEvents();
             ASSERT_TRUE(d.guide()) << name;
             const Scene scene{d.window.get(), [&d] { return d.guide()->trailingButton(); },
                               [&d](Ending ending) -> QWidget* {
                                   return ending == Ending::chosen ? d.guide()->rowButton(P::codex) : d.guide()->trailingButton();
                               },
                               2};
             runScene(scene, ending, by, name);
         }},
        {"the agent page's Change",
         [](Ending ending, By by, const std::string& name) {
             DashboardScene d({P::codex});
             d.window->state().setSelection(Page::agents);
             settleEvents();
             ASSERT_TRUE(d.guide()) << name;
             const Scene scene{d.window.get(), [&d] { return d.guide()->rowButton(P::codex); },
                               [&d](Ending) -> QWidget* { return d.guide()->rowButton(P::codex); }};
             runScene(scene, ending, by, name);
         }},
    };
    for (const auto& opener : openers) {
        for (Ending ending : {Ending::chosen, Ending::cancelled}) {
            for (By by : {By::key, By::click}) {
                const std::string name = std::string(opener.name) + (ending == Ending::chosen ? ", chosen" : ", cancelled")
                                         + (by == By::key ? ", by key" : ", by click");
                SCOPED_TRACE(name);
                opener.run(ending, by, name);
            }
        }
    }
}
