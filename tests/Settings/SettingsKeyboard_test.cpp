// The settings window from the keyboard alone: Tab passes the sidebar's pages, the general page's
// links and every control of its cards, each drawing the kit's focus ring; and choosing a language
// leaves the person where they were.
#include "AgentUsage/AgentLogAccessManager.h"
#include "Core/L10n.h"
#include "Folders/FolderHome.h"
#include "Settings/AgentSettingsPage.h"
#include "Settings/ComponentSettingsPage.h"
#include "Settings/GeneralSettingsPage.h"
#include "Settings/SettingsLinkButton.h"
#include "Settings/SettingsView.h"

#include "MenuBar/AppUpdateChecker.h"
#include "MenuBar/CompactIconSettings.h"
#include "QuickStatus/QuickStatusMonitor.h"
#include "Store/StoreHarness.h"
#include "UI/KeyboardFocus.h"
#include "UI/RowButton.h"
#include "UI/SegmentedControl.h"
#include "UI/ToggleSwitch.h"
#include "UI/ActionButton.h"
#include "UI/ApplicationStyle.h"
#include "support/KeyPresses.h"
#include "support/LoopbackHttpServer.h"
#include "support/TabWalk.h"
#include "SettingsWindowHarness.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <typeindex>
#include <typeinfo>

namespace {

using Window = SettingsWindowHarness;

// The page's own scrolling column.
QScrollBar* columnScroll(QWidget* page)
{
    QScrollArea* area = page->findChild<QScrollArea*>();
    return area ? area->verticalScrollBar() : nullptr;
}

} // namespace

TEST(SettingsKeyboard, TabThroughTheGeneralPageRingsEveryStop)
{
    for (const char* theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        Window window;
        UserDefaults::standard().setString(SettingsKeys::appTheme, QString::fromLatin1(theme));
        // The metrics look adds the row of metric chips.
        UserDefaults::standard().setString(SettingsKeys::menuBarStyle, QStringLiteral("metrics"));
        SettingsView& view = window.open(640);
        view.navigationButton(SettingsPage::general)->setFocus(Qt::OtherFocusReason);

        const QList<TabStop> stops = walkWithTab(150);
        QStringList names;
        for (const TabStop& stop : stops) {
            names << stop.name;
            EXPECT_GE(stop.ringPixels, 30) << "no ring on " << stop.name.toStdString() << " ("
                                           << stop.widget->metaObject()->className() << ")";
            EXPECT_FALSE(qobject_cast<QScrollArea*>(stop.widget)) << "a scrolling area is no stop";
        }
        // After the sidebar's pages come the links, then the update button.
        const QStringList first{QStringLiteral("组件"), QStringLiteral("Agent 用量"), QStringLiteral("查看隐私政策"),
                                QStringLiteral("打开支持页面"), QStringLiteral("检查更新…")};
        EXPECT_EQ(names.mid(0, first.size()), first) << names.join(QStringLiteral(", ")).toStdString();
        EXPECT_EQ(names.last(), QStringLiteral("通用")) << "the walk comes round to the first page";
    }
}

// The other two pages likewise: every stop draws the ring and lies wholly in view, the agents page
// with Codex (connected) and Claude Code found and its manual list open.
TEST(SettingsKeyboard, TabThroughTheCardsAndAgentsPagesRingsEveryStopInView)
{
    for (const char* theme : {"light", "dark"}) {
        for (SettingsPage shown : {SettingsPage::components, SettingsPage::agents}) {
            SCOPED_TRACE(std::string(theme) + " " + SettingsPages::rawValue(shown).toStdString());
            Window window;
            UserDefaults::standard().setString(SettingsKeys::appTheme, QString::fromLatin1(theme));
            UserDefaults::standard().setString(SettingsKeys::settingsPage, SettingsPages::rawValue(shown));
            AgentLogAccessManager access(nullptr, window.harness.home.home());
            ASSERT_NO_FATAL_FAILURE(window.findAgents(access));
            SettingsView& view = window.open(640);
            if (auto* agents = qobject_cast<AgentSettingsPage*>(view.currentPage()))
                agents->manualToggle()->click();
            settle();
            view.navigationButton(SettingsPage::general)->setFocus(Qt::OtherFocusReason);

            const QList<TabStop> stops = walkWithTab(200);
            ASSERT_GT(stops.size(), 5);
            for (const TabStop& stop : stops) {
                ASSERT_TRUE(stop.widget);
                const std::string name = stop.name.toStdString() + " (" + stop.widget->metaObject()->className() + ")";
                EXPECT_GE(stop.ringPixels, 30) << "no ring on " << name;
                EXPECT_EQ(stop.visible, stop.widget->rect()) << name << " is not wholly in view";
            }
        }
    }
}

namespace {

// Where a control lies on its page: in the page's scrolling column when it is in one (which Tab
// scrolls), else on the page itself.
QRect placeOnPage(const QWidget* control, QWidget* page)
{
    for (QScrollArea* area : page->findChildren<QScrollArea*>()) {
        if (area->widget() && area->widget()->isAncestorOf(control))
            return QRect(control->mapTo(area->widget(), QPoint(0, 0)), control->size());
    }
    return QRect(control->mapTo(page, QPoint(0, 0)), control->size());
}

// The page's stops of one walk with Tab from the sidebar's entry of the page, each with its place.
QList<std::pair<QString, QRect>> pageStops(SettingsView& view, SettingsPage shown)
{
    view.navigationButton(shown)->setFocus(Qt::OtherFocusReason);
    QList<std::pair<QString, QRect>> stops;
    for (const TabStop& stop : walkWithTab(200)) {
        if (stop.widget && view.currentPage()->isAncestorOf(stop.widget))
            stops.append({stop.name, placeOnPage(stop.widget, view.currentPage())});
    }
    return stops;
}

// Every stop lies below the one before it, or beside it on its right.
void expectReadingOrder(const QList<std::pair<QString, QRect>>& stops)
{
    ASSERT_GT(stops.size(), 2);
    QStringList names;
    for (const auto& stop : stops)
        names << stop.first;
    for (qsizetype i = 1; i < stops.size(); ++i) {
        const QRect before = stops.at(i - 1).second;
        const QRect next = stops.at(i).second;
        const bool below = next.center().y() > before.bottom();
        const bool sameLine = next.top() <= before.bottom() && next.bottom() >= before.top();
        const bool right = sameLine && next.center().x() > before.center().x();
        EXPECT_TRUE(below || right) << stops.at(i).first.toStdString() << " (" << next.x() << "," << next.y()
                                    << ") comes after " << stops.at(i - 1).first.toStdString() << " ("
                                    << before.x() << "," << before.y() << ")\n  walk: "
                                    << names.join(QStringLiteral(" > ")).toStdString();
    }
}

} // namespace

// Tab reads each page as a person does, top to bottom and left to right within a row, when the
// page opens and again after it has rebuilt or moved its rows: the cards page after a card is
// hidden, moved or the other layout chosen; the agents page after a source has left the found
// agents for the manual list and come back.
TEST(SettingsKeyboard, TabFollowsTheReadingOrderOfEveryPageBeforeAndAfterARebuild)
{
    using Window_ = Window;
    // A change on the cards page that rebuilds its rows, seen by the row at `watched` going.
    const auto cardsRebuiltBy = [](int watched, std::function<void(ComponentSettingsPage&)> act) {
        return [watched, act](Window_&, SettingsView& view) {
            auto* page = qobject_cast<ComponentSettingsPage*>(view.currentPage());
            ASSERT_NE(page, nullptr);
            const QPointer<QWidget> row(page->cardRow(watched));
            act(*page);
            ASSERT_TRUE(waitFor([&] { return !row; })) << "the rows are rebuilt";
        };
    };
    const struct {
        const char* name;
        SettingsPage page;
        std::function<void(Window_&, SettingsView&)> rebuild;
    } cases[] = {
        {"general, a new language", SettingsPage::general,
         [](Window_&, SettingsView& view) {
             const QPointer<QWidget> old(view.currentPage());
             UserDefaults::standard().setString(SettingsKeys::appLanguage, QStringLiteral("en"));
             ASSERT_TRUE(waitFor([&] { return !view.rebuildPending() && !old && view.currentPage(); }));
         }},
        {"cards, a card hidden", SettingsPage::components,
         cardsRebuiltBy(0, [](ComponentSettingsPage& page) { page.cardSwitch(0)->click(); })},
        {"cards, a card moved", SettingsPage::components,
         cardsRebuiltBy(2, [](ComponentSettingsPage& page) { page.moveButton(2, -1)->click(); })},
        {"cards, the popover's layout", SettingsPage::components,
         cardsRebuiltBy(0,
                        [](ComponentSettingsPage& page) {
                            page.surfacePicker()->setFocus(Qt::TabFocusReason);
                            QTest::keyClick(page.surfacePicker(), Qt::Key_Right);
                            QTest::keyClick(page.surfacePicker(), Qt::Key_Space);
                        })},
        {"agents, a source switched off and no longer found, then found again", SettingsPage::agents,
         [](Window_& window, SettingsView& view) {
             auto* page = qobject_cast<AgentSettingsPage*>(view.currentPage());
             ASSERT_NE(page, nullptr);
             page->providerRow(AgentLogProvider::claude)->enabledSwitch()->click();
             window.harness.agentSources->detected = {AgentLogProvider::codex};
             window.harness.store->refreshAgents();
             ASSERT_TRUE(waitFor([&] { return page->manualRows().contains(page->providerRow(AgentLogProvider::claude)); }));
             expectReadingOrder(pageStops(view, SettingsPage::agents));
             window.harness.agentSources->detected = {AgentLogProvider::codex, AgentLogProvider::claude};
             window.harness.store->refreshAgents();
             ASSERT_TRUE(waitFor([&] { return page->detectedRows().contains(page->providerRow(AgentLogProvider::claude)); }));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Window window;
        UserDefaults::standard().setString(SettingsKeys::settingsPage, SettingsPages::rawValue(c.page));
        AgentLogAccessManager access(nullptr, window.harness.home.home());
        ASSERT_NO_FATAL_FAILURE(window.findAgents(access));
        SettingsView& view = window.open(640);
        if (auto* agents = qobject_cast<AgentSettingsPage*>(view.currentPage()))
            agents->manualToggle()->click();
        settle();
        {
            SCOPED_TRACE("as opened");
            expectReadingOrder(pageStops(view, c.page));
        }
        c.rebuild(window, view);
        settle();
        {
            SCOPED_TRACE("rebuilt");
            expectReadingOrder(pageStops(view, c.page));
        }
    }
}

// The keyboard never leaves the focus on a control scrolled out of sight: Tab from the sidebar into
// a page scrolled down reaches the first link at the top and brings it into view, and back-tab
// from the first page round to the page's last control brings that one into view.
TEST(SettingsKeyboard, AControlTheKeyboardFocusesIsScrolledIntoView)
{
    Window window;
    SettingsView& view = window.open(480);
    QScrollArea* area = window.page()->findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    QScrollBar* bar = area->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 200) << "the page must scroll in a window this low";
    const auto inView = [area](const QWidget* control) {
        return area->viewport()->rect().contains(QRect(control->mapTo(area->viewport(), QPoint(0, 0)), control->size()));
    };
    const struct {
        const char* name;
        int scrolledTo;
        SettingsPage from;
        Qt::Key key;
    } cases[] = {
        {"Tab from the last page, the column scrolled to its end", bar->maximum(), SettingsPage::agents, Qt::Key_Tab},
        {"back-tab from the first page, the column at its top", 0, SettingsPage::general, Qt::Key_Backtab},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bar->setValue(c.scrolledTo);
        QAbstractButton* row = view.navigationButton(c.from);
        row->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(row, c.key);
        QWidget* control = QApplication::focusWidget();
        ASSERT_NE(control, nullptr);
        ASSERT_TRUE(window.page()->isAncestorOf(control)) << control->metaObject()->className();
        EXPECT_TRUE(inView(control)) << spokenName(control).toStdString() << " scrolled to " << bar->value();
        EXPECT_TRUE(showsFocusRing(control)) << spokenName(control).toStdString();
    }
}

namespace {

class LinkCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};

} // namespace

// Space or Enter on a link opens its page in the browser.
TEST(SettingsKeyboard, LinksOpenTheirPagesFromTheKeyboard)
{
    Window window;
    window.open(640);
    LinkCatcher browser;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
    const QList<SettingsLinkButton*> links = window.page()->findChildren<SettingsLinkButton*>();
    ASSERT_EQ(links.size(), 2);
    const struct {
        Qt::Key key;
        qsizetype opened;
    } presses[] = {{Qt::Key_Space, 1}, {Qt::Key_Return, 2}, {Qt::Key_Enter, 3}, {Qt::Key_A, 3}};
    for (SettingsLinkButton* link : links) {
        browser.opened.clear();
        tabTo(link);
        ASSERT_EQ(QApplication::focusWidget(), link);
        for (const auto& press : presses)
            QTest::keyClick(link, press.key);
        EXPECT_EQ(browser.opened, QList<QUrl>(3, link->url()));
        EXPECT_EQ(link->url().scheme(), QStringLiteral("https"));
    }
    EXPECT_EQ(links.at(0)->url().path(), QStringLiteral("/privacy/"));
    EXPECT_EQ(links.at(1)->url().path(), QStringLiteral("/support/"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

// A new language rebuilds the window's texts; the person stays on the general page, scrolled as
// far, with the focus (and its ring) on the same control.
TEST(SettingsKeyboard, ChoosingALanguageKeepsTheScrollPositionAndTheFocus)
{
    const struct {
        const char* name;
        std::function<QWidget*(GeneralSettingsPage&)> control;
        // Chosen in the language menu with the arrow key, else stored from elsewhere.
        bool fromTheMenu;
    } cases[] = {
        {"the language menu", [](GeneralSettingsPage& page) -> QWidget* { return page.languagePicker(); }, true},
        {"the theme picker", [](GeneralSettingsPage& page) -> QWidget* { return page.themePicker(); }, false},
        {"the login switch", [](GeneralSettingsPage& page) -> QWidget* { return page.loginSwitch(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Window window;
        SettingsView& view = window.open(420);
        GeneralSettingsPage* page = window.page();
        ASSERT_NE(page, nullptr);
        tabTo(c.control(*page));
        ASSERT_EQ(QApplication::focusWidget(), c.control(*page));
        ASSERT_TRUE(showsFocusRing(c.control(*page)));
        const int scrolled = columnScroll(page)->value();
        ASSERT_GT(scrolled, 0) << "the control is further down than the window is high";

        // The old page is gone once the content is rebuilt; the new one may well take its address.
        const QPointer<GeneralSettingsPage> old(page);
        if (c.fromTheMenu)
            QTest::keyClick(page->languagePicker(), Qt::Key_Down);
        else
            UserDefaults::standard().setString(SettingsKeys::appLanguage, QStringLiteral("en"));
        ASSERT_TRUE(waitFor([&] { return !view.rebuildPending() && !old && window.page(); }));
        settle();

        GeneralSettingsPage* rebuilt = window.page();
        EXPECT_EQ(UserDefaults::standard().string(SettingsKeys::appLanguage), QStringLiteral("en"));
        EXPECT_EQ(view.navigationButton(SettingsPage::general)->text(), QStringLiteral("General"));
        // As far as the page in the new language reaches (English takes fewer lines).
        QScrollBar* scroll = columnScroll(rebuilt);
        EXPECT_GT(scroll->maximum(), 0);
        EXPECT_EQ(scroll->value(), std::min(scrolled, scroll->maximum()));
        ASSERT_EQ(QApplication::focusWidget(), c.control(*rebuilt));
        EXPECT_TRUE(showsFocusRing(c.control(*rebuilt)));
        QWidget* viewport = rebuilt->findChild<QScrollArea*>()->viewport();
        const QRect shown(c.control(*rebuilt)->mapTo(viewport, QPoint(0, 0)), c.control(*rebuilt)->size());
        EXPECT_TRUE(viewport->rect().contains(shown)) << "the focused control is in view";
    }
}

#include "SettingsKeyboard_test.moc"

// Every kind of button Tab reaches in the settings window, on each page, clicks once for each
// press of Space, Return or keypad Enter, however long the key is held: the agents page's
// "Connect 2 in Turn" and its "Add Agent Manually" disclosure took Space alone. The menu bar's two
// looks between them show every control of its panel (the metric chips, the symbol grid).
TEST(SettingsKeyboard, EveryKindOfButtonClicksOnceForSpaceReturnAndEnter)
{
    ApplicationStyle::install();
    const struct {
        SettingsPage page;
        const char* menuBarStyle;
    } cases[] = {
        {SettingsPage::general, "metrics"},
        {SettingsPage::general, "symbol"},
        {SettingsPage::components, "metrics"},
        {SettingsPage::agents, "metrics"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(SettingsPages::rawValue(c.page).toStdString() + " " + c.menuBarStyle);
        Window window;
        UserDefaults::standard().setString(SettingsKeys::menuBarStyle, QString::fromLatin1(c.menuBarStyle));
        UserDefaults::standard().setString(SettingsKeys::settingsPage, SettingsPages::rawValue(c.page));
        AgentLogAccessManager access(nullptr, window.harness.home.home());
        // The summary offers to connect both in turn.
        ASSERT_NO_FATAL_FAILURE(window.findAgentsTwoToConnect(access));
        SettingsView& view = window.open(640);
        QList<QAbstractButton*> buttons;
        if (auto* agents = qobject_cast<AgentSettingsPage*>(view.currentPage())) {
            ASSERT_TRUE(agents->summaryButton()->isVisible());
            EXPECT_EQ(agents->summaryButton()->text(), L10n::format(QStringLiteral("依次连接 %d 个"), 2));
            buttons << agents->summaryButton() << agents->manualToggle();
        }
        view.navigationButton(SettingsPage::general)->setFocus(Qt::OtherFocusReason);
        QSet<std::type_index> kinds;
        for (QAbstractButton* button : std::as_const(buttons))
            kinds.insert(typeid(*button));
        for (const TabStop& stop : walkWithTab(200)) {
            auto* button = qobject_cast<QAbstractButton*>(stop.widget.data());
            if (button && !kinds.contains(typeid(*button))) {
                kinds.insert(typeid(*button));
                buttons << button;
            }
        }
        ASSERT_GE(buttons.size(), 3);
        for (QAbstractButton* button : std::as_const(buttons)) {
            const QPointer<QAbstractButton> alive(button);
            for (const PressKey& press : kPressKeys) {
                ASSERT_TRUE(alive);
                SCOPED_TRACE(spokenName(button).toStdString() + " (" + typeid(*button).name() + "), " + press.name);
                button->setFocus(Qt::TabFocusReason);
                ASSERT_TRUE(button->hasFocus());
                EXPECT_EQ(clicksForPress(button, press.key), 1);
                settle();
            }
        }
    }
}
