#include "Dashboard/DashboardSidebar.h"
#include "Dashboard/DashboardWindow.h"
#include "Settings/SettingsView.h"
#include "UI/DashboardScrollPage.h"
#include "UI/KeyboardFocus.h"

#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "support/TabWalk.h"
#include "support/TempHome.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The widgets of `window` that draw the keyboard's focus ring now, by class and name.
QStringList ringedWidgets(const QWidget* window)
{
    QStringList ringed;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (showsFocusRing(widget))
            ringed << QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') + widget->accessibleName();
    }
    return ringed;
}

// A dashboard page with two of the kit's ringed buttons, standing in for a page's controls.
QWidget* pageWithButtons()
{
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    for (const char* name : {"Refresh", "Details"}) {
        auto* button = new QPushButton(QString::fromLatin1(name), content);
        button->setAccessibleName(QString::fromLatin1(name));
        KeyboardFocus::addRing(button, 8);
        column->addWidget(button);
    }
    return new DashboardScrollPage(QStringLiteral("总览"), QString(), content);
}

// One of the two windows with a sidebar of page rows.
struct SidebarWindow {
    std::unique_ptr<QWidget> window;
    std::function<QAbstractButton*(int)> row; // rows 0 and 1: the first two pages; 2: another
    std::function<QWidget*()> page;           // the page on screen
    std::function<bool()> showsThirdPage;
};

SidebarWindow dashboard()
{
    auto* window = new DashboardWindow;
    window->setPageFactory(DashboardDestination::overview, pageWithButtons);
    const DashboardDestination rows[] = {DashboardDestination::overview, DashboardDestination::system,
                                         DashboardDestination::components};
    return {std::unique_ptr<QWidget>(window),
            [window, rows](int i) { return window->sidebar()->rowButton(rows[i]); },
            [window] { return window->currentPage(); },
            [window] { return window->currentPageDestination() == DashboardDestination::components; }};
}

SidebarWindow settings()
{
    auto* view = new SettingsView;
    const SettingsPage rows[] = {SettingsPage::general, SettingsPage::components, SettingsPage::agents};
    return {std::unique_ptr<QWidget>(view),
            [view, rows](int i) { return view->navigationButton(rows[i]); },
            [view] { return view->currentPage(); },
            [view] { return view->shownPage() == SettingsPage::agents; }};
}

} // namespace

// A ring shows only where the keyboard moved the focus. Hiding the page that holds the focus
// makes Qt hand it on with a Tab reason; after a click on a sidebar row that must not read as
// the keyboard's doing. A ring the keyboard drew before the click goes with the click.
TEST(SidebarClickRing, AClickOnARowSelectsItAndLeavesNoRingWhileTabStillRings)
{
    struct Case {
        const char* name;
        std::function<SidebarWindow()> make;
        bool focusInPage;
    };
    const Case cases[] = {
        {"dashboard, focus inside the page", dashboard, true},
        {"dashboard, focus on a row", dashboard, false},
        {"settings, focus inside the page", settings, true},
        {"settings, focus on a row", settings, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        UserDefaults::standard().setInteger(SettingsKeys::onboardingVersion, SettingsKeys::currentOnboardingVersion);
        SidebarWindow w = c.make();
        w.window->show();
        w.window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w.window.get()));
        settle();

        // The keyboard puts the focus on the second row, or walks on from there into the page.
        w.row(0)->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(w.row(0), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), w.row(1));
        if (c.focusInPage) {
            // Past the page's own scroll area, to one of its controls.
            const auto inPage = [&w] {
                QWidget* focused = QApplication::focusWidget();
                return focused != w.page() && w.page()->isAncestorOf(focused);
            };
            for (int i = 0; i < 20 && !inPage(); ++i)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            ASSERT_TRUE(inPage());
        }
        ASSERT_TRUE(showsFocusRing(QApplication::focusWidget())) << "the keyboard's focus is ringed";

        QAbstractButton* third = w.row(2);
        QTest::mouseClick(third, Qt::LeftButton, {}, third->rect().center());
        settle();
        EXPECT_TRUE(w.showsThirdPage());
        EXPECT_EQ(ringedWidgets(w.window.get()).join(QStringLiteral(", ")).toStdString(), "");

        // The keyboard rings again at once.
        QWidget* from = QApplication::focusWidget();
        ASSERT_NE(from, nullptr);
        QTest::keyClick(from, Qt::Key_Tab);
        QWidget* to = QApplication::focusWidget();
        ASSERT_NE(to, nullptr);
        EXPECT_NE(to, from);
        EXPECT_TRUE(showsFocusRing(to)) << to->metaObject()->className();
        EXPECT_EQ(ringedWidgets(w.window.get()).size(), 1) << ringedWidgets(w.window.get()).join(QStringLiteral(", ")).toStdString();
    }
}
