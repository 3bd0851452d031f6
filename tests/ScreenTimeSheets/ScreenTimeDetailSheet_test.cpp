#include "ScreenTimeMonitor/Page/ScreenTimeDetailSheet.h"

#include "SheetFixtures.h"

#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A sheet opened the way the page opens it: on the heap, without blocking.
QPointer<ScreenTimeDetailSheet> openSheet(SheetFixture& f, QWidget* page)
{
    auto* sheet = new ScreenTimeDetailSheet(*f.state, page);
    sheet->open();
    return sheet;
}

QStringList names(const ScreenTimeDetailSheet& sheet)
{
    QStringList list;
    for (const ScreenTimeDetailRowView* row : sheet.visibleRows())
        list.append(row->row().app.name);
    return list;
}

} // namespace

TEST(ScreenTimeDetailSheet, PagesOfTwentySpans)
{
    struct Case {
        int spans;
        int pages;
        int firstPageRows;
        int lastPageRows;
    };
    for (const Case c : {Case{0, 1, 0, 0}, Case{20, 1, 20, 20}, Case{21, 2, 20, 1}, Case{45, 3, 20, 5}}) {
        SheetFixture f;
        QWidget page;
        f.state->openDetails(f.numbered(c.spans), QStringLiteral("活动明细"));
        QPointer<ScreenTimeDetailSheet> sheet = openSheet(f, &page);
        SCOPED_TRACE(c.spans);
        EXPECT_EQ(sheet->page().pageCount, c.pages);
        EXPECT_EQ(sheet->visibleRows().size(), c.firstPageRows);
        EXPECT_EQ(sheet->emptyTextShown(), c.spans == 0);
        EXPECT_EQ(sheet->positionText(), QStringLiteral("第 1 / %1 页").arg(c.pages));
        EXPECT_FALSE(sheet->previousButton()->isEnabled());
        EXPECT_EQ(sheet->nextButton()->isEnabled(), c.pages > 1);

        for (int i = 1; i < c.pages; ++i)
            sheet->nextButton()->click();
        EXPECT_EQ(sheet->visibleRows().size(), c.lastPageRows);
        EXPECT_FALSE(sheet->nextButton()->isEnabled());
        // The next button never moves past the last page.
        sheet->nextButton()->click();
        EXPECT_EQ(f.state->detailPage(), c.pages - 1);
        sheet->close();
    }
}

TEST(ScreenTimeDetailSheet, EmptySnapshotShowsZeroCountsAndOnePage)
{
    SheetFixture f;
    QWidget page;
    f.state->openDetails({}, QStringLiteral("活动明细"));
    QPointer<ScreenTimeDetailSheet> sheet = openSheet(f, &page);
    EXPECT_EQ(sheet->titleText(), QStringLiteral("活动明细"));
    EXPECT_EQ(sheet->headerText(), QStringLiteral("0 段活动 · 0 秒"));
    EXPECT_TRUE(sheet->emptyTextShown());
    EXPECT_FALSE(sheet->previousButton()->isEnabled());
    EXPECT_FALSE(sheet->nextButton()->isEnabled());
    sheet->close();
}

TEST(ScreenTimeDetailSheet, ThirdOfFortyFiveAndBack)
{
    SheetFixture f;
    QWidget page;
    f.state->openDetails(f.numbered(45), QStringLiteral("活动明细"));
    QPointer<ScreenTimeDetailSheet> sheet = openSheet(f, &page);
    sheet->nextButton()->click();
    sheet->nextButton()->click();
    EXPECT_EQ(sheet->positionText(), QStringLiteral("第 3 / 3 页"));
    EXPECT_EQ(names(*sheet), (QStringList{"App 40", "App 41", "App 42", "App 43", "App 44"}));
    sheet->previousButton()->click();
    EXPECT_EQ(sheet->positionText(), QStringLiteral("第 2 / 3 页"));
    EXPECT_EQ(names(*sheet).first(), QStringLiteral("App 20"));
    sheet->close();
}

TEST(ScreenTimeDetailSheet, SearchTrimsIgnoresCaseAndReturnsToTheFirstPage)
{
    SheetFixture f;
    QWidget page;
    QList<ActivitySpan> spans = f.numbered(30);
    spans[3].app = SheetFixture::app(QStringLiteral("Web Browser"));
    spans[25].app = SheetFixture::app(QStringLiteral("Web Browser"));
    f.state->openDetails(spans, QStringLiteral("活动明细"));
    QPointer<ScreenTimeDetailSheet> sheet = openSheet(f, &page);
    sheet->nextButton()->click();
    ASSERT_EQ(f.state->detailPage(), 1);

    struct Case {
        const char* typed;
        int found;
    };
    const Case cases[] = {
        {"browser", 2},       // another case
        {"  Browser \n", 2},  // white space and line breaks around the name
        {"   ", 30},          // only spaces: everything
        {"web browser", 2},
        {"nothing like it", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // What typing delivers; a pasted text may carry line breaks that key events cannot.
        const QString typed = QString::fromUtf8(c.typed);
        sheet->searchField()->setText(typed);
        emit sheet->searchField()->textEdited(typed);
        EXPECT_EQ(f.state->detailPage(), 0);
        EXPECT_EQ(sheet->page().searched.size(), c.found);
        EXPECT_EQ(sheet->headerText().section(QStringLiteral(" · "), 0, 0), QStringLiteral("%1 段活动").arg(c.found));
        EXPECT_EQ(sheet->emptyTextShown(), c.found == 0);
        EXPECT_EQ(sheet->positionText(), QStringLiteral("第 1 / %1 页").arg(c.found > 20 ? 2 : 1));
    }
    sheet->close();
}

TEST(ScreenTimeDetailSheet, HeaderTotalsTheSearchedSpans)
{
    SheetFixture f;
    QWidget page;
    f.state->openDetails({f.span("Browser", 8, 0, 10), f.span("Editor", 9, 0, 50), f.span("Browser", 10, 0, 5)},
                         QStringLiteral("09:00 – 10:00"));
    QPointer<ScreenTimeDetailSheet> sheet = openSheet(f, &page);
    EXPECT_EQ(sheet->headerText(), QStringLiteral("3 段活动 · 1 小时 5 分钟"));
    QTest::keyClicks(sheet->searchField(), QStringLiteral("browser"));
    EXPECT_EQ(sheet->headerText(), QStringLiteral("2 段活动 · 15 分钟"));
    sheet->close();
}

TEST(ScreenTimeDetailSheet, ShowsTheFrozenSnapshotAndItsTime)
{
    SheetFixture f;
    QWidget page;
    f.now = f.dayStart + 14 * 3600.0 + 5 * 60 + 7;
    f.state->openDetails(f.numbered(3), QStringLiteral("活动明细"));
    QPointer<ScreenTimeDetailSheet> sheet = openSheet(f, &page);
    EXPECT_EQ(sheet->capturedText(), QStringLiteral("截至 14:05:07"));

    // Later samples and a filter change reach the page, not the open sheet.
    f.now += 90;
    f.publish(f.numbered(8));
    f.state->toggleApp(QStringLiteral("org.test.App1"));
    EXPECT_EQ(sheet->visibleRows().size(), 3);
    EXPECT_EQ(sheet->capturedText(), QStringLiteral("截至 14:05:07"));
    const ScreenTimeDetailRow& row = sheet->visibleRows().first()->row();
    EXPECT_TRUE(row.range.endsWith(QStringLiteral("01:00:00 – 01:01:00"))) << row.range.toStdString();
    EXPECT_EQ(row.duration, QStringLiteral("1 分钟"));
    sheet->close();
}

TEST(ScreenTimeDetailSheet, DoneReturnAndEscapeCloseTheDetails)
{
    enum class Way { done, returnKey, escapeKey };
    for (const Way way : {Way::done, Way::returnKey, Way::escapeKey}) {
        SheetFixture f;
        QWidget page;
        page.show();
        f.state->openDetails(f.numbered(2), QStringLiteral("活动明细"));
        f.state->setDetailSearch(QStringLiteral("App"));
        QPointer<ScreenTimeDetailSheet> sheet = openSheet(f, &page);
        ASSERT_EQ(sheet->windowModality(), Qt::WindowModal);
        ASSERT_TRUE(sheet->isVisible()); // open() returned: nothing blocked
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
        EXPECT_FALSE(f.state->detailSnapshot().has_value()) << int(way);
        // Closing keeps the search; the next opening resets it.
        EXPECT_EQ(f.state->detailSearch(), QStringLiteral("App"));
        settle();
        EXPECT_TRUE(sheet.isNull()) << int(way);
    }
}

TEST(ScreenTimeDetailSheet, ClosesWhenTheSnapshotIsResetOrReplaced)
{
    SheetFixture f;
    QWidget page;
    f.state->openDetails(f.numbered(2), QStringLiteral("活动明细"));
    QPointer<ScreenTimeDetailSheet> first = openSheet(f, &page);

    // A new opening replaces the snapshot: the old sheet goes, the new snapshot stays.
    f.state->openDetails(f.numbered(5), QStringLiteral("09:00 – 10:00"));
    settle();
    EXPECT_TRUE(first.isNull());
    ASSERT_TRUE(f.state->detailSnapshot().has_value());
    EXPECT_EQ(f.state->detailSnapshot()->spans.size(), 5);

    QPointer<ScreenTimeDetailSheet> second = openSheet(f, &page);
    EXPECT_EQ(second->snapshotId(), f.state->detailSnapshot()->id);
    f.state->closeDetails();
    settle();
    EXPECT_TRUE(second.isNull());
}

TEST(ScreenTimeDetailSheet, WithoutASnapshotItClosesAtOnce)
{
    SheetFixture f;
    QWidget page;
    QPointer<ScreenTimeDetailSheet> sheet = openSheet(f, &page);
    settle();
    settle();
    EXPECT_TRUE(sheet.isNull());
    EXPECT_FALSE(f.state->detailSnapshot().has_value());
}

TEST(ScreenTimeDetailSheet, SpeaksTheChosenLanguage)
{
    SheetFixture f;
    UserDefaults::standard().setString(SettingsKeys::appLanguage, QStringLiteral("en"));
    QWidget page;
    f.now = f.dayStart + 14 * 3600.0 + 5 * 60 + 7;
    f.state->openDetails(f.numbered(21), QStringLiteral("Activity details"));
    QPointer<ScreenTimeDetailSheet> sheet = openSheet(f, &page);
    EXPECT_EQ(sheet->positionText(), QStringLiteral("Page 1 of 2"));
    EXPECT_EQ(sheet->capturedText(), QStringLiteral("As of 2:05:07 PM"));
    EXPECT_EQ(sheet->headerText().section(QStringLiteral(" · "), 0, 0), QStringLiteral("21 activities"));
    EXPECT_EQ(sheet->searchField()->placeholderText(), QStringLiteral("Search apps"));
    sheet->close();
}
