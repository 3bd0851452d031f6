#include "ScreenTimeMonitor/Page/ScreenTimeAllAppsSheet.h"
#include "ScreenTimeMonitor/Page/ScreenTimeAppRanking.h"
#include "ScreenTimeMonitor/Page/ScreenTimeSheetModels.h"

#include "SheetFixtures.h"

#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "UI/OnePalette.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QPointer<ScreenTimeAllAppsSheet> openSheet(SheetFixture& f, QWidget* page)
{
    f.state->openAllApps();
    auto* sheet = new ScreenTimeAllAppsSheet(*f.state, page);
    sheet->open();
    return sheet;
}

QStringList names(const ScreenTimeAllAppsSheet& sheet)
{
    QStringList list;
    for (const ScreenTimeRankingRow* row : sheet.visibleRows())
        list.append(row->entry().app.name);
    return list;
}

// The colour in a text's `area` that stands out most from the background at its corner: the core
// of the glyphs.
QColor inkIn(const QImage& image, const QRect& area)
{
    const QColor background = image.pixelColor(area.topLeft());
    QColor ink = background;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (const QColor c = image.pixelColor(x, y); colorDistance(c, background) > colorDistance(ink, background))
                ink = c;
    return ink;
}

// Three applications, the longest first.
void publishThree(SheetFixture& f)
{
    f.publish({f.span("Google Chrome", 8, 0, 30), f.span("Chrome Remote", 9, 0, 20), f.span("Terminal", 10, 0, 10)});
}

} // namespace

TEST(ScreenTimeAllAppsSheet, SearchFiltersByNameAsTyped)
{
    struct Case {
        const char* search;
        QStringList found;
    };
    const Case cases[] = {
        {"", {"Google Chrome", "Chrome Remote", "Terminal"}},
        {"chrome", {"Google Chrome", "Chrome Remote"}},
        {"TERM", {"Terminal"}},
        // Not trimmed: a leading space only matches names with a space before the text.
        {" chrome", {"Google Chrome"}},
        {"chrome ", {"Chrome Remote"}},
        {"nothing", {}},
    };
    SheetFixture f;
    publishThree(f);
    for (const Case& c : cases) {
        QStringList found;
        for (const ActivitySummary::AppTotal& app :
             ScreenTimeAllApps::filtered(f.state->summary().apps, QString::fromUtf8(c.search)))
            found.append(app.app.name);
        EXPECT_EQ(found, c.found) << c.search;
    }
}

TEST(ScreenTimeAllAppsSheet, ListFollowsTheSearchFieldAndShowsTheEmptyText)
{
    SheetFixture f;
    publishThree(f);
    QWidget page;
    QPointer<ScreenTimeAllAppsSheet> sheet = openSheet(f, &page);
    EXPECT_EQ(names(*sheet), (QStringList{"Google Chrome", "Chrome Remote", "Terminal"}));
    EXPECT_FALSE(sheet->emptyTextShown());

    QTest::keyClicks(sheet->searchField(), QStringLiteral("zzz"));
    EXPECT_EQ(f.state->appSearch(), QStringLiteral("zzz"));
    EXPECT_TRUE(sheet->visibleRows().isEmpty());
    EXPECT_TRUE(sheet->emptyTextShown());

    sheet->searchField()->clear();
    QTest::keyClicks(sheet->searchField(), QStringLiteral(" "));
    QTest::keyClick(sheet->searchField(), Qt::Key_Backspace);
    EXPECT_EQ(names(*sheet).size(), 3);
    EXPECT_FALSE(sheet->emptyTextShown());
    sheet->close();
}

TEST(ScreenTimeAllAppsSheet, RangeWithoutUseListsNothing)
{
    SheetFixture f;
    QWidget page;
    QPointer<ScreenTimeAllAppsSheet> sheet = openSheet(f, &page);
    EXPECT_TRUE(sheet->visibleRows().isEmpty());
    EXPECT_TRUE(sheet->emptyTextShown());
    sheet->close();
}

TEST(ScreenTimeAllAppsSheet, RowsShowShareAndSelection)
{
    SheetFixture f;
    f.publish({f.span("Alpha", 8), f.span("Bravo", 9), f.span("Charlie", 10)});
    f.state->toggleApp(QStringLiteral("org.test.Bravo"));
    QWidget page;
    QPointer<ScreenTimeAllAppsSheet> sheet = openSheet(f, &page);
    ASSERT_EQ(sheet->visibleRows().size(), 3);
    for (const ScreenTimeRankingRow* row : sheet->visibleRows()) {
        EXPECT_EQ(row->shareText(), QStringLiteral("33.3%"));
        EXPECT_EQ(row->durationText(), QStringLiteral("10 分钟"));
        const bool bravo = row->entry().app.name == QStringLiteral("Bravo");
        EXPECT_EQ(row->isSelectedRow(), bravo);
        EXPECT_EQ(row->markSymbol(), bravo ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("chevron.right"));
    }
    sheet->close();
}

TEST(ScreenTimeAllAppsSheet, RowTextsKeepTheirOwnColoursInBothAppearances)
{
    for (const char* theme : {"light", "dark"}) {
        SheetFixture f;
        UserDefaults::standard().setString(SettingsKeys::appTheme, QString::fromUtf8(theme));
        const Appearance appearance = AppearanceManager::shared().current();
        publishThree(f);
        QWidget page;
        QPointer<ScreenTimeAllAppsSheet> sheet = openSheet(f, &page);
        sheet->adjustSize();
        ScreenTimeRankingRow* row = sheet->visibleRows().value(0);
        ASSERT_NE(row, nullptr) << theme;
        ASSERT_FALSE(row->isSelectedRow()) << theme;
        const QImage image = row->grab().toImage();
        // The duration in the text colour, the share in the muted one: neither in the colour a
        // button gives its text.
        const std::pair<QString, ColorPair> texts[] = {{row->durationText(), OnePalette::text()},
                                                       {row->shareText(), OnePalette::muted()}};
        for (const auto& [text, color] : texts) {
            const QLabel* label = nullptr;
            for (const QLabel* child : row->findChildren<QLabel*>())
                if (child->text() == text)
                    label = child;
            ASSERT_NE(label, nullptr) << theme << " " << text.toStdString();
            const QColor ink = inkIn(image, QRect(label->mapTo(row, QPoint(0, 0)), label->size()));
            EXPECT_LE(colorDistance(ink, color.resolve(appearance)), 40) << theme << " " << text.toStdString() << " "
                                                                    << ink.name().toStdString();
        }
        sheet->close();
    }
}

TEST(ScreenTimeAllAppsSheet, PickingARowSetsOrClearsTheFilterAndCloses)
{
    struct Case {
        const char* name;
        std::optional<QString> before;
        QString picked;
        std::optional<QString> after;
        // Typed after opening: the first row, built for another application, then shows the pick.
        const char* search = "";
    };
    const Case cases[] = {
        {"no filter", std::nullopt, "Terminal", QStringLiteral("org.test.Terminal")},
        {"another filter", QStringLiteral("org.test.GoogleChrome"), "Terminal", QStringLiteral("org.test.Terminal")},
        {"the same again", QStringLiteral("org.test.Terminal"), "Terminal", std::nullopt},
        {"found by a search", std::nullopt, "Terminal", QStringLiteral("org.test.Terminal"), "term"},
        {"the same again, found by a search", QStringLiteral("org.test.Terminal"), "Terminal", std::nullopt, "term"},
    };
    for (const Case& c : cases) {
        SheetFixture f;
        publishThree(f);
        if (c.before)
            f.state->toggleApp(*c.before);
        QWidget page;
        QPointer<ScreenTimeAllAppsSheet> sheet = openSheet(f, &page);
        QTest::keyClicks(sheet->searchField(), QString::fromUtf8(c.search));
        ScreenTimeRankingRow* target = nullptr;
        for (ScreenTimeRankingRow* row : sheet->visibleRows())
            if (row->entry().app.name == c.picked)
                target = row;
        ASSERT_NE(target, nullptr) << c.name;
        const bool marked = c.before == target->entry().app.id;
        EXPECT_EQ(target->isSelectedRow(), marked) << c.name;
        EXPECT_EQ(target->markSymbol(), marked ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("chevron.right"))
            << c.name;
        target->click();
        EXPECT_EQ(f.state->selectedApp(), c.after) << c.name;
        EXPECT_FALSE(f.state->showAllApps()) << c.name;
        settle();
        EXPECT_TRUE(sheet.isNull()) << c.name;
    }
}

TEST(ScreenTimeAllAppsSheet, DoneReturnAndEscapeCloseWithoutChangingTheFilter)
{
    enum class Way { done, returnKey, escapeKey };
    for (const Way way : {Way::done, Way::returnKey, Way::escapeKey}) {
        SheetFixture f;
        publishThree(f);
        f.state->toggleApp(QStringLiteral("org.test.Terminal"));
        QWidget page;
        page.show();
        QPointer<ScreenTimeAllAppsSheet> sheet = openSheet(f, &page);
        ASSERT_EQ(sheet->windowModality(), Qt::WindowModal);
        ASSERT_TRUE(sheet->isVisible());
        switch (way) {
        case Way::done:
            sheet->doneButton()->click();
            break;
        case Way::returnKey:
            QTest::keyClick(sheet->searchField(), Qt::Key_Return);
            break;
        case Way::escapeKey:
            QTest::keyClick(sheet->searchField(), Qt::Key_Escape);
            break;
        }
        EXPECT_FALSE(f.state->showAllApps()) << int(way);
        EXPECT_EQ(f.state->selectedApp(), QStringLiteral("org.test.Terminal")) << int(way);
        settle();
        EXPECT_TRUE(sheet.isNull()) << int(way);
    }
}

TEST(ScreenTimeAllAppsSheet, RowsAreReachedWithTabWalkedWithArrowsAndPickedWithEnter)
{
    SheetFixture f;
    publishThree(f);
    QWidget page;
    page.show();
    QPointer<ScreenTimeAllAppsSheet> sheet = openSheet(f, &page);
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));
    sheet->searchField()->setFocus(Qt::OtherFocusReason);
    const QList<ScreenTimeRankingRow*> rows = sheet->visibleRows();
    ASSERT_EQ(rows.size(), 3);

    // From the search field Tab reaches the list; Down walks it.
    QWidget* focus = sheet->searchField();
    for (int i = 0; i < 5 && focus != rows.first(); ++i) {
        QTest::keyClick(focus, Qt::Key_Tab);
        focus = QApplication::focusWidget();
    }
    ASSERT_EQ(focus, rows.first());
    QTest::keyClick(rows.first(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    ASSERT_EQ(QApplication::focusWidget(), rows.at(2));

    QAccessibleInterface* row = QAccessible::queryAccessibleInterface(rows.at(2));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->role(), QAccessible::CheckBox) << "a row toggles the filter";
    EXPECT_EQ(row->text(QAccessible::Name), QStringLiteral("Terminal"));
    EXPECT_FALSE(row->state().checked);

    // Enter on a row picks it, not the sheet's default button.
    QTest::keyClick(rows.at(2), Qt::Key_Return);
    EXPECT_EQ(f.state->selectedApp(), QStringLiteral("org.test.Terminal"));
    EXPECT_FALSE(f.state->showAllApps());
    settle();
    EXPECT_TRUE(sheet.isNull());
}

TEST(ScreenTimeAllAppsSheet, FollowsTheLiveSummaryAndClosesWithTheState)
{
    SheetFixture f;
    publishThree(f);
    QWidget page;
    QPointer<ScreenTimeAllAppsSheet> sheet = openSheet(f, &page);
    const auto rows = sheet->visibleRows();

    // The same summary again rebuilds nothing.
    f.publish(f.spans);
    EXPECT_EQ(sheet->visibleRows(), rows);

    f.publish(f.spans + QList<ActivitySpan>{f.span("Mail", 11, 0, 5)});
    EXPECT_EQ(names(*sheet).last(), QStringLiteral("Mail"));
    EXPECT_EQ(sheet->visibleRows().mid(0, 3), rows);

    f.state->setShowAllApps(false);
    settle();
    EXPECT_TRUE(sheet.isNull());
}
