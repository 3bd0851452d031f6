#include "ScreenTimeMonitor/Page/ScreenTimeTimelineCard.h"

#include "ScreenTimeMonitor/Page/ScreenTimeAppRanking.h"

#include "SheetFixtures.h"

#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

int indexOfApp(const ScreenTimePicker* picker, const QString& id)
{
    for (int i = 0; i < picker->count(); ++i)
        if (picker->itemData(i).toString() == id)
            return i;
    return -1;
}

int indexOfBucket(const ScreenTimePicker* picker, ActivityInstant start)
{
    for (int i = 1; i < picker->count(); ++i)
        if (picker->itemData(i).toDouble() == start)
            return i;
    return -1;
}

} // namespace

TEST(ScreenTimeTimelineCard, RangeWithoutUseShowsHeadingFiltersAndEmptyTextOnly)
{
    SheetFixture f;
    ScreenTimeTimelineCard card(*f.state);
    EXPECT_EQ(card.headingDetail(), QStringLiteral("按小时汇总，选择时段查看明细"));
    EXPECT_TRUE(card.emptyTextShown());
    EXPECT_TRUE(card.visibleRows().isEmpty());
    EXPECT_FALSE(card.footerShown());
    EXPECT_TRUE(card.resetButton()->isHidden());
    EXPECT_EQ(card.appPicker()->count(), 1);
    EXPECT_EQ(card.appPicker()->itemText(0), QStringLiteral("全部应用"));
    EXPECT_EQ(card.bucketPicker()->itemText(0), QStringLiteral("全部时段"));

    f.state->setWeekly(true);
    EXPECT_EQ(card.headingDetail(), QStringLiteral("按天汇总，选择日期查看明细"));
}

TEST(ScreenTimeTimelineCard, PeriodPickerListsEveryHourOrDayOfTheRange)
{
    const QTimeZone berlin("Europe/Berlin");
    ASSERT_TRUE(berlin.isValid());
    struct Case {
        const char* name;
        QTimeZone zone;
        QDate day;
        bool weekly;
        int options; // after "全部时段"
    };
    const Case cases[] = {
        {"ordinary day", QTimeZone::utc(), QDate(2026, 3, 10), false, 24},
        {"spring forward", berlin, QDate(2026, 3, 29), false, 23},
        {"fall back", berlin, QDate(2026, 10, 25), false, 25},
        {"seven days", berlin, QDate(2026, 3, 29), true, 7},
    };
    for (const Case& c : cases) {
        SheetFixture f(c.zone, c.day);
        f.state->setWeekly(c.weekly);
        ScreenTimeTimelineCard card(*f.state);
        EXPECT_EQ(card.bucketPicker()->count(), c.options + 1) << c.name;
    }
}

TEST(ScreenTimeTimelineCard, ShowsTheNewestFivePeriodsAndCountsAllInTheFooter)
{
    struct Case {
        int periods;
        int rows;
    };
    for (const Case c : {Case{1, 1}, Case{5, 5}, Case{8, 5}}) {
        SheetFixture f;
        f.fillHours(c.periods, 2);
        ScreenTimeTimelineCard card(*f.state);
        const auto rows = card.visibleRows();
        ASSERT_EQ(rows.size(), c.rows) << c.periods;
        // Newest first: the first row is the last hour with use.
        EXPECT_EQ(rows.first()->row().start, f.dayStart + (c.periods - 1) * 3600.0);
        EXPECT_FALSE(card.emptyTextShown());
        EXPECT_TRUE(card.footerShown());
        EXPECT_EQ(card.footerCountText(), QStringLiteral("共 %1 个时段").arg(c.periods));
        // The details button counts the spans of every period, not only the shown ones.
        EXPECT_EQ(card.detailsButton()->text(), QStringLiteral("查看全部明细（%1）").arg(c.periods * 2));
    }
}

TEST(ScreenTimeTimelineCard, PeriodRowNamesTheFirstApplications)
{
    struct Case {
        QStringList apps;
        int icons;
        QString names;
        QString more; // empty: not shown
    };
    const Case cases[] = {
        {{"Alpha"}, 1, "Alpha", ""},
        {{"Alpha", "Bravo", "Charlie"}, 3, "Alpha · Bravo", "等 3 个应用"},
        {{"Alpha", "Bravo", "Charlie", "Delta", "Echo"}, 3, "Alpha · Bravo", "等 5 个应用"},
    };
    for (const Case& c : cases) {
        SheetFixture f;
        QList<ActivitySpan> spans;
        // Longer use first, so the order of the totals is the order of the list.
        for (int i = 0; i < c.apps.size(); ++i)
            spans.append(f.span(c.apps[i], 9, i * 11, 10 - i));
        f.publish(spans);
        ScreenTimeTimelineCard card(*f.state);
        ASSERT_EQ(card.visibleRows().size(), 1);
        const ScreenTimePeriodRowButton* row = card.visibleRows().first();
        EXPECT_EQ(row->iconCount(), c.icons);
        EXPECT_EQ(row->namesText(), c.names);
        EXPECT_EQ(row->moreAppsShown(), !c.more.isEmpty());
        if (!c.more.isEmpty()) {
            EXPECT_EQ(row->moreAppsText(), c.more);
        }
        EXPECT_EQ(row->row().spanCount, QStringLiteral("%1 段活动").arg(c.apps.size()));
    }
}

// Firefox and Files both read "Fi" on their tiles, and the tiles' hues alone did not tell them
// apart. Shown together they read apart, one application the same in the ranking, the timeline and
// the details; once Files has left the range, Firefox reads "Fi" again.
TEST(ScreenTimeTimelineCard, TilesOfApplicationsShownTogetherReadApartAndTheSameInEveryList)
{
    SheetFixture f;
    f.publish({f.span(QStringLiteral("Firefox"), 9, 0, 30), f.span(QStringLiteral("Files"), 9, 30, 10)});
    ScreenTimeAppRanking ranking(*f.state);
    ScreenTimeTimelineCard card(*f.state);
    ASSERT_EQ(ranking.rows().size(), 2);
    const QString firefox = ranking.rows().at(0)->iconInitials();
    const QString files = ranking.rows().at(1)->iconInitials();
    EXPECT_TRUE(firefox.startsWith(QLatin1Char('F')) && files.startsWith(QLatin1Char('F')));
    EXPECT_NE(firefox.toCaseFolded(), files.toCaseFolded());
    ASSERT_EQ(card.visibleRows().size(), 1);
    EXPECT_EQ(card.visibleRows().first()->iconInitials(), (QStringList{firefox, files}));
    f.state->openDetails(f.state->timeline(), QStringLiteral("09:00"));
    QStringList detailed;
    for (const ScreenTimeDetailRow& row : ScreenTimeDetailPage::make(*f.state).rows)
        detailed.append(row.initials);
    EXPECT_EQ(detailed, (QStringList{files, firefox}));

    f.publish({f.span(QStringLiteral("Firefox"), 9, 0, 30)});
    ranking.refresh();
    ASSERT_EQ(ranking.rows().size(), 1);
    EXPECT_EQ(ranking.rows().first()->iconInitials(), QStringLiteral("Fi"));
    ASSERT_EQ(card.visibleRows().size(), 1);
    EXPECT_EQ(card.visibleRows().first()->iconInitials(), QStringList{QStringLiteral("Fi")});
}

// In English the count of a period's applications stands apart from their names ("Alpha · Bravo
// (5 apps in all)"), not as a number after the last name.
TEST(ScreenTimeTimelineCard, EnglishAppCountStandsApartFromTheNames)
{
    SheetFixture f;
    UserDefaults::standard().setString(SettingsKeys::appLanguage, QStringLiteral("en"));
    QList<ActivitySpan> spans;
    for (int i = 0; i < 5; ++i)
        spans.append(f.span(QStringLiteral("App %1").arg(QChar(u'A' + i)), 9, i * 11, 10 - i));
    f.publish(spans);
    ScreenTimeTimelineCard card(*f.state);
    ASSERT_EQ(card.visibleRows().size(), 1);
    EXPECT_EQ(card.visibleRows().first()->namesText(), QStringLiteral("App A · App B"));
    EXPECT_EQ(card.visibleRows().first()->moreAppsText(), QStringLiteral("(5 apps in all)"));
}

TEST(ScreenTimeTimelineCard, PeriodTitles)
{
    SheetFixture f;
    const ActivityInstant nine = f.dayStart + 9 * 3600.0;
    EXPECT_EQ(ScreenTimeTimelineCard::periodTitle(nine, nine + 3600.0, false, f.zone), QStringLiteral("09:00 – 10:00"));
    const QString weekly = ScreenTimeTimelineCard::periodTitle(f.dayStart, f.dayStart + 86400.0, true, f.zone);
    EXPECT_TRUE(weekly.contains(QStringLiteral("10"))) << weekly.toStdString();
    EXPECT_FALSE(weekly.contains(QStringLiteral("–"))) << weekly.toStdString();
    EXPECT_FALSE(weekly.contains(QStringLiteral(":"))) << weekly.toStdString();
}

TEST(ScreenTimeTimelineCard, AppFilterNarrowsAndResetClearsBoth)
{
    SheetFixture f;
    f.publish({f.span("Browser", 8), f.span("Editor", 9), f.span("Browser", 10)});
    ScreenTimeTimelineCard card(*f.state);
    ASSERT_EQ(card.visibleRows().size(), 3);

    const int editor = indexOfApp(card.appPicker(), QStringLiteral("org.test.Editor"));
    ASSERT_GT(editor, 0);
    emit card.appPicker()->activated(editor);
    EXPECT_EQ(f.state->selectedApp(), QStringLiteral("org.test.Editor"));
    ASSERT_EQ(card.visibleRows().size(), 1);
    EXPECT_EQ(card.visibleRows().first()->row().start, f.dayStart + 9 * 3600.0);
    EXPECT_EQ(card.appPicker()->currentIndex(), editor);
    EXPECT_FALSE(card.resetButton()->isHidden());

    // Choosing the first option again means every application.
    emit card.appPicker()->activated(0);
    EXPECT_FALSE(f.state->selectedApp().has_value());
    EXPECT_EQ(card.visibleRows().size(), 3);
    EXPECT_TRUE(card.resetButton()->isHidden());

    emit card.appPicker()->activated(editor);
    emit card.bucketPicker()->activated(indexOfBucket(card.bucketPicker(), f.dayStart + 9 * 3600.0));
    card.resetButton()->click();
    EXPECT_FALSE(f.state->selectedApp().has_value());
    EXPECT_FALSE(f.state->selectedBucket().has_value());
    EXPECT_EQ(card.appPicker()->currentIndex(), 0);
    EXPECT_EQ(card.bucketPicker()->currentIndex(), 0);
    EXPECT_TRUE(card.resetButton()->isHidden());
}

TEST(ScreenTimeTimelineCard, PeriodFilterLeavesThatPeriodOrNothing)
{
    SheetFixture f;
    f.publish({f.span("Browser", 8), f.span("Editor", 9), f.span("Browser", 10)});
    ScreenTimeTimelineCard card(*f.state);

    emit card.bucketPicker()->activated(indexOfBucket(card.bucketPicker(), f.dayStart + 9 * 3600.0));
    ASSERT_EQ(card.visibleRows().size(), 1);
    EXPECT_EQ(card.visibleRows().first()->row().start, f.dayStart + 9 * 3600.0);
    EXPECT_EQ(card.footerCountText(), QStringLiteral("共 1 个时段"));

    // An hour without use: the same card as an empty range, with the reset button.
    emit card.bucketPicker()->activated(indexOfBucket(card.bucketPicker(), f.dayStart + 15 * 3600.0));
    EXPECT_TRUE(card.visibleRows().isEmpty());
    EXPECT_TRUE(card.emptyTextShown());
    EXPECT_FALSE(card.footerShown());
    EXPECT_FALSE(card.resetButton()->isHidden());
}

TEST(ScreenTimeTimelineCard, RowsAndFooterOpenTheDetails)
{
    SheetFixture f;
    f.publish({f.span("Browser", 8), f.span("Editor", 9, 0), f.span("Browser", 9, 20)});
    ScreenTimeTimelineCard card(*f.state);

    ScreenTimePeriodRowButton* nine = card.visibleRows().first();
    nine->click();
    ASSERT_TRUE(f.state->detailSnapshot().has_value());
    EXPECT_EQ(f.state->detailSnapshot()->title, QStringLiteral("09:00 – 10:00"));
    ASSERT_EQ(f.state->detailSnapshot()->spans.size(), 2);
    EXPECT_EQ(f.state->detailSnapshot()->spans.first().app.name, QStringLiteral("Browser")); // newest first

    card.detailsButton()->click();
    EXPECT_EQ(f.state->detailSnapshot()->title, QStringLiteral("活动明细"));
    EXPECT_EQ(f.state->detailSnapshot()->spans, f.state->timeline());
}

TEST(ScreenTimeTimelineCard, PeriodRowsWorkFromTheKeyboardAndNameTheirPeriod)
{
    SheetFixture f;
    f.publish({f.span("Browser", 8), f.span("Editor", 9, 0), f.span("Browser", 9, 20)});
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* before = new QLineEdit(&window);
    column->addWidget(before);
    auto* card = new ScreenTimeTimelineCard(*f.state, &window);
    column->addWidget(card);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const QList<ScreenTimePeriodRowButton*> rows = card->visibleRows();
    ASSERT_EQ(rows.size(), 2);

    // Tab passes the pickers and reaches the first period; Down moves to the next.
    before->setFocus(Qt::OtherFocusReason);
    QWidget* focus = before;
    for (int i = 0; i < 8 && focus != rows.first(); ++i) {
        QTest::keyClick(focus, Qt::Key_Tab);
        focus = QApplication::focusWidget();
    }
    ASSERT_EQ(focus, rows.first());
    QTest::keyClick(rows.first(), Qt::Key_Down);
    ASSERT_EQ(QApplication::focusWidget(), rows.at(1));

    QAccessibleInterface* row = QAccessible::queryAccessibleInterface(rows.at(1));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->role(), QAccessible::Button);
    EXPECT_EQ(row->text(QAccessible::Name), QStringLiteral("08:00 – 09:00"));
    EXPECT_TRUE(row->text(QAccessible::Description).contains(QStringLiteral("Browser")));

    QTest::keyClick(rows.at(1), Qt::Key_Space);
    ASSERT_TRUE(f.state->detailSnapshot().has_value());
    EXPECT_EQ(f.state->detailSnapshot()->title, QStringLiteral("08:00 – 09:00"));
    f.state->closeDetails();
    QTest::keyClick(rows.first(), Qt::Key_Enter);
    ASSERT_TRUE(f.state->detailSnapshot().has_value());
    EXPECT_EQ(f.state->detailSnapshot()->title, QStringLiteral("09:00 – 10:00"));
}

TEST(ScreenTimeTimelineCard, UnchangedContentIsNeitherRefilledNorRebuilt)
{
    SheetFixture f;
    f.publish({f.span("Browser", 8, 0, 30), f.span("Editor", 9)});
    ScreenTimeTimelineCard card(*f.state);
    const int appRefills = card.appPicker()->refillCount();
    const int bucketRefills = card.bucketPicker()->refillCount();
    const auto rows = card.visibleRows();

    // The monitor publishes the same spans again, and again.
    f.publish(f.spans);
    f.publish(f.spans);
    EXPECT_EQ(card.appPicker()->refillCount(), appRefills);
    EXPECT_EQ(card.bucketPicker()->refillCount(), bucketRefills);
    EXPECT_EQ(card.visibleRows(), rows);

    // The newest span grows without changing the order of the applications: the row updates in
    // place, the pickers keep their lists.
    f.spans.last().end += 120;
    f.publish(f.spans);
    EXPECT_EQ(card.visibleRows(), rows);
    EXPECT_EQ(card.visibleRows().first()->row().duration, QStringLiteral("12 分钟"));
    EXPECT_EQ(card.appPicker()->refillCount(), appRefills);
}

TEST(ScreenTimeTimelineCard, OpenPickerIsRefilledOnlyAfterItCloses)
{
    SheetFixture f;
    f.publish({f.span("Browser", 8)});
    ScreenTimeTimelineCard card(*f.state);
    card.resize(700, 400);
    card.show();
    ScreenTimePicker* picker = card.appPicker();
    picker->showPopup();
    ASSERT_TRUE(picker->isPopupOpen());
    const int refills = picker->refillCount();

    f.publish({f.span("Browser", 8), f.span("Editor", 9)});
    EXPECT_EQ(picker->refillCount(), refills);
    EXPECT_EQ(picker->count(), 2);

    picker->hidePopup();
    QCoreApplication::processEvents();
    EXPECT_EQ(picker->count(), 3);
    EXPECT_EQ(picker->itemData(2).toString(), QStringLiteral("org.test.Editor"));
}

TEST(ScreenTimeTimelineCard, FilterRowStacksWhenTheCardIsNarrow)
{
    SheetFixture f;
    f.publish({f.span("Browser", 8)});
    f.state->toggleApp(QStringLiteral("org.test.Browser"));
    ScreenTimeTimelineCard card(*f.state);
    auto* layout = static_cast<ScreenTimeFirstFitLayout*>(card.filterRow()->layout());
    ASSERT_NE(layout, nullptr);
    EXPECT_TRUE(layout->fitsInRow(700));
    EXPECT_FALSE(layout->fitsInRow(300));
    EXPECT_GT(layout->heightForWidth(300), 2 * layout->heightForWidth(700));

    card.resize(340, 500);
    card.show();
    QCoreApplication::processEvents();
    const QList<QWidget*> pickers = {card.appPicker()->parentWidget(), card.bucketPicker()->parentWidget()};
    EXPECT_GE(pickers[1]->geometry().top(), pickers[0]->geometry().bottom());
    EXPECT_EQ(pickers[1]->geometry().left(), pickers[0]->geometry().left());
}

TEST(ScreenTimeTimelineCard, SevenDayViewHasOneRowPerDayTitledWithTheDate)
{
    SheetFixture f;
    const ActivityInstant today = f.dayStart;
    f.publish({{today - 2 * 86400.0 + 3600, today - 2 * 86400.0 + 7200, SheetFixture::app("Browser")},
               {today - 86400.0 + 3600, today - 86400.0 + 4000, SheetFixture::app("Editor")},
               {today + 3600, today + 3900, SheetFixture::app("Browser")}});
    f.state->setWeekly(true);
    ScreenTimeTimelineCard card(*f.state);
    const auto rows = card.visibleRows();
    ASSERT_EQ(rows.size(), 3);
    for (int i = 0; i < rows.size(); ++i) {
        const ActivityInstant start = today - i * 86400.0;
        EXPECT_EQ(rows[i]->row().start, start);
        EXPECT_EQ(rows[i]->titleText(), ScreenTimeTimelineCard::periodTitle(start, start + 86400.0, true, f.zone));
        EXPECT_FALSE(rows[i]->titleText().contains(QStringLiteral("–")));
    }
    EXPECT_EQ(card.footerCountText(), QStringLiteral("共 3 个时段"));
}
