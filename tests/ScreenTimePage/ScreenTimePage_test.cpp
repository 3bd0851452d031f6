#include "ScreenTimeMonitor/Page/ScreenTimePage.h"

#include "AgentUsage/AgentUsageCollector.h"
#include "Core/Color.h"
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "Platform/SystemPresence.h"
#include "ScreenTimeMonitor/ActivityIconCache.h"
#include "ScreenTimeMonitor/MonitorFixture.h"
#include "ScreenTimeMonitor/Page/ScreenTimeAppRanking.h"
#include "ScreenTimeMonitor/Page/ScreenTimeCalendarPopup.h"
#include "ScreenTimeMonitor/Page/ScreenTimeCurrentActivity.h"
#include "ScreenTimeMonitor/Page/ScreenTimeIntroduction.h"
#include "ScreenTimeMonitor/Page/ScreenTimePageCard.h"
#include "ScreenTimeMonitor/Page/ScreenTimePagePrivacyNote.h"
#include "ScreenTimeMonitor/Page/ScreenTimeRecordingControls.h"
#include "ScreenTimeMonitor/Page/ScreenTimeTrendChart.h"
#include "ScreenTimeMonitor/WriterGate.h"
#include "UI/Appearance.h"
#include "UI/FittedText.h"
#include "UI/InterfaceLocale.h"
#include "UI/SymbolIcon.h"
#include "UI/SymbolTextLabel.h"
#include "UI/UiFonts.h"
#include "UI/OnePalette.h"
#include "support/Eventually.h"
#include "support/TempHome.h"
#include "support/ButtonReading.h"
#include "support/WidgetChecks.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QHash>
#include <QLabel>
#include <QMap>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStyle>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

const QDate kToday(2026, 3, 10);

void settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

// The window a dashboard page lives in: the canvas colour behind it.
class Host : public QWidget {
public:
    Host()
    {
        setAttribute(Qt::WA_DontShowOnScreen);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, OnePalette::canvas().resolve(AppearanceManager::shared().current()));
        setPalette(p);
    }
};

class ScreenTimePageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaults::standard().setString(SettingsKeys::appTheme, QStringLiteral("light"));
        ActivityIconCache::reset();
        // Two applications have icons; the others draw the dashed symbol.
        ActivityIconCache::setInstalledApplicationLookup([](const QString& id) -> std::optional<QIcon> {
            QPixmap pixmap(32, 32);
            if (id == QStringLiteral("org.example.Editor"))
                pixmap.fill(QColor(0x3B, 0x82, 0xF6));
            else if (id == QStringLiteral("org.example.Browser"))
                pixmap.fill(QColor(0xF5, 0x9E, 0x0B));
            else
                return std::nullopt;
            return QIcon(pixmap);
        });
        rig.setLocal(kToday, QTime(15, 0));
        rig.app.reset(); // nothing in front unless a test says so
    }
    void TearDown() override
    {
        host.reset();
        ActivityIconCache::setInstalledApplicationLookup(nullptr);
        ActivityIconCache::reset();
    }

    // A recorded archive: a few applications on today and on the days before it.
    void writeArchive()
    {
        struct Use {
            int daysAgo;
            QTime from;
            int minutes;
            const char* id;
            const char* name;
        } uses[] = {
            {6, QTime(9, 0), 50, "org.example.Editor", "Editor"},
            {5, QTime(10, 0), 20, "org.example.Browser", "Browser"},
            {3, QTime(14, 0), 95, "org.example.Editor", "Editor"},
            {2, QTime(8, 30), 40, "org.example.Mail", "Mail"},
            {1, QTime(20, 0), 30, "org.example.Player", "Player"},
            {0, QTime(8, 5), 42, "org.example.Editor", "Editor"},
            {0, QTime(8, 47), 13, "org.example.Browser", "Browser"},
            {0, QTime(9, 30), 25, "org.example.Terminal", "Terminal"},
            {0, QTime(10, 2), 9, "org.example.Mail", "Mail"},
            {0, QTime(11, 15), 65, "org.example.Editor", "Editor"},
            {0, QTime(13, 0), 7, "org.example.Chat", "Chat with a rather long display name that must be cut to one line"},
            {0, QTime(13, 30), 4, "org.example.Notes", "Notes"},
            {0, QTime(14, 10), 3, "org.example.Player", "Player"},
        };
        ActivityArchive archive;
        archive.startedAt = MonitorRig::instant(kToday.addDays(-6), QTime(8, 55));
        archive.enabled = true;
        for (const Use& use : uses) {
            const double start = MonitorRig::instant(kToday.addDays(-use.daysAgo), use.from);
            archive.spans << ActivitySpan{start, start + use.minutes * 60.0,
                                          ActivityApp{QString::fromUtf8(use.id), QString::fromUtf8(use.name)}};
        }
        rig.writeFile(archive.encode());
    }

    // `archiveRead` false: the page of a monitor whose archive is still being read.
    ScreenTimePage& makePage(int width = 900, int height = 1900, bool archiveRead = true)
    {
        host.reset(); // the page goes before the monitor it watches
        ScreenTimeMonitor& monitor = archiveRead ? rig.make() : rig.makeReading();
        ScreenTimePageState::Environment env;
        env.clock = [this] { return rig.now; };
        env.calendar = [this] { return UserCalendar{MonitorRig::zone(), firstWeekday}; };
        host = std::make_unique<Host>();
        page = new ScreenTimePage(monitor, env, host.get());
        host->layout()->addWidget(page);
        host->resize(width, height);
        host->show();
        settle();
        return *page;
    }

    // Every shown card lies whole inside its parent, shadow room included, and nothing in it
    // reaches beyond it.
    void expectCardsWhole()
    {
        int cards = 0;
        for (ScreenTimePageCard* card : page->findChildren<ScreenTimePageCard*>()) {
            if (!card->isVisibleTo(page))
                continue;
            ++cards;
            EXPECT_TRUE(card->parentWidget()->rect().contains(card->geometry()))
                << card->objectName().toStdString() << " cut off by its parent";
            EXPECT_EQ(cutOffChildren(card), QStringList()) << card->objectName().toStdString();
        }
        EXPECT_GT(cards, 0);
    }

    static QStringList rowNames(ScreenTimePage& page)
    {
        QStringList names;
        for (ScreenTimeRankingRow* row : page.ranking()->rows())
            names << row->entry().app.name;
        return names;
    }

    TempHome home;
    MonitorRig rig;
    // The user's first weekday, as the page's calendar gives it.
    Qt::DayOfWeek firstWeekday = Qt::Monday;
    std::unique_ptr<Host> host;
    ScreenTimePage* page = nullptr; // owned by the host
};

TEST_F(ScreenTimePageTest, NeverStartedShowsIntroductionUntilSwitchedOn)
{
    ScreenTimePage& p = makePage();
    EXPECT_TRUE(p.introductionCard()->isVisible());
    EXPECT_FALSE(p.figures()->isVisible());
    EXPECT_FALSE(p.storageErrorCard()->isVisible());
    EXPECT_EQ(p.recordingControls()->recordButton()->text(), QStringLiteral("开启记录"));
    EXPECT_FALSE(p.recordingControls()->clearButton()->isVisible());
    EXPECT_EQ(p.privacyNote()->shownLines().size(), 5);
    EXPECT_TRUE(p.monitor().isStarted()) << "showing the page starts the monitor";
    expectCardsWhole();

    QTest::mouseClick(p.introduction()->enableButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(p.monitor().enabled());
    EXPECT_FALSE(p.introductionCard()->isVisible());
    EXPECT_TRUE(p.figures()->isVisible());
    EXPECT_EQ(p.recordingControls()->recordButton()->text(), QStringLiteral("暂停记录"));
    EXPECT_TRUE(p.recordingControls()->clearButton()->isVisible());
    const QStringList note = p.privacyNote()->shownLines();
    ASSERT_EQ(note.size(), 6);
    EXPECT_EQ(note.last(), QStringLiteral("开始记录 · 2026年3月10日 15:00"));

    // Pause, then resume: the first start stays.
    QTest::mouseClick(p.recordingControls()->recordButton(), Qt::LeftButton);
    EXPECT_EQ(p.recordingControls()->recordButton()->text(), QStringLiteral("继续记录"));
    const auto started = p.monitor().startedAt();
    rig.advance(60);
    QTest::mouseClick(p.recordingControls()->recordButton(), Qt::LeftButton);
    EXPECT_EQ(p.monitor().startedAt(), started);
}

TEST_F(ScreenTimePageTest, RecordedArchiveFillsTheDayAndWeekViews)
{
    writeArchive();
    ScreenTimePage& p = makePage();
    ASSERT_FALSE(p.monitor().storageError());
    EXPECT_FALSE(p.introductionCard()->isVisible());
    EXPECT_TRUE(p.figures()->isVisible());

    // Today: 42+65 Editor, 13 Browser, 25 Terminal, 9 Mail, 7 Chat, 4 Notes, 3 Player = 168 min.
    EXPECT_EQ(p.metricValue(0)->text(), QStringLiteral("2 小时 48 分钟"));
    EXPECT_EQ(p.metricValue(1)->text(), QStringLiteral("1 小时 5 分钟"));
    EXPECT_EQ(p.metricValue(2)->text(), QStringLiteral("7"));
    EXPECT_EQ(rowNames(p).mid(0, 3), (QStringList{"Editor", "Terminal", "Browser"}));
    EXPECT_EQ(p.ranking()->rows().size(), 5);
    ASSERT_TRUE(p.ranking()->showAllButton()->isVisible());
    EXPECT_EQ(p.ranking()->showAllButton()->text(), QStringLiteral("查看全部应用（7）"));
    EXPECT_EQ(p.trend()->chart()->model().bars.size(), 24);
    EXPECT_FALSE(p.trend()->emptyNote()->isVisible());
    EXPECT_TRUE(p.dayButton()->isVisible());
    EXPECT_EQ(p.dayButton()->text(), QStringLiteral("2026年3月10日"));

    QTest::mouseClick(p.weekRangeButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(p.state().weekly());
    EXPECT_FALSE(p.dayButton()->isVisible());
    EXPECT_EQ(p.trend()->chart()->model().bars.size(), 7);
    // Six days ago to today: everything in the archive.
    EXPECT_EQ(p.metricValue(0)->text(), QStringLiteral("6 小时 43 分钟"));
    EXPECT_EQ(p.metricValue(2)->text(), QStringLiteral("7"));
    EXPECT_EQ(rowNames(p).first(), QStringLiteral("Editor"));
}

// Cards on the page's canvas in each appearance: the fill in the card colour, the shadow whole
// around it (left of the fill the canvas is shaded), nothing cut off.
TEST_F(ScreenTimePageTest, CardsAndTheirShadowsInBothAppearances)
{
    writeArchive();
    for (const char* theme : {"light", "dark"}) {
        UserDefaults::standard().setString(SettingsKeys::appTheme, QString::fromUtf8(theme));
        ScreenTimePage& p = makePage(900, 2000);
        const Appearance appearance = AppearanceManager::shared().current();
        for (bool weekly : {false, true}) {
            SCOPED_TRACE(std::string(theme) + (weekly ? " week" : " day"));
            p.state().setWeekly(weekly);
            if (!weekly)
                p.state().toggleApp(QStringLiteral("org.example.Terminal"));
            settle();
            const QImage image = host->grab().toImage();
            EXPECT_FALSE(p.introductionCard()->isVisible());
            QWidget* trendCard = p.trend()->parentWidget();
            const QMargins bleed = ScreenTimePageCard::shadowBleed();
            const QPoint inside = trendCard->mapTo(host.get(), QPoint(trendCard->width() - bleed.right() - 6, bleed.top() + 30));
            EXPECT_LE(colorDistance(pixelAt(image, inside), OnePalette::card().resolve(appearance)), 12);
            if (appearance == Appearance::Light) {
                const QPoint beside = trendCard->mapTo(host.get(), QPoint(bleed.left() - 3, trendCard->height() / 2));
                EXPECT_GE(colorDistance(pixelAt(image, beside), OnePalette::canvas().resolve(appearance)), 3)
                    << "the shadow beside the card";
            }
            expectCardsWhole();
        }
    }
}

TEST_F(ScreenTimePageTest, DaylightSavingDaysShowTwentyThreeOrTwentyFiveHours)
{
    for (const auto& [day, hours] : {std::pair{QDate(2026, 3, 29), 23}, std::pair{QDate(2026, 10, 25), 25}}) {
        rig.setLocal(day, QTime(18, 0));
        ScreenTimePage& p = makePage();
        EXPECT_EQ(p.trend()->chart()->model().bars.size(), hours) << day.toString().toStdString();
        EXPECT_EQ((p.state().interval().second - p.state().interval().first) / 3600, hours);
    }
}

TEST_F(ScreenTimePageTest, StorageErrorShowsBannerAndFiguresWithoutIntroduction)
{
    rig.writeFile("{ not an archive");
    ScreenTimePage& p = makePage();
    ASSERT_TRUE(p.monitor().storageError());
    EXPECT_TRUE(p.storageErrorCard()->isVisible());
    EXPECT_EQ(p.storageErrorText()->text(), ScreenTimeMonitor::kErrorLoad);
    EXPECT_FALSE(p.retrySaveButton()->isVisible()) << "a load failure cannot be retried by saving";
    EXPECT_FALSE(p.introductionCard()->isVisible());
    EXPECT_TRUE(p.figures()->isVisible());
    EXPECT_FALSE(p.recordingControls()->recordButton()->isEnabled());
    EXPECT_EQ(p.recordingControls()->recordButton()->text(), QStringLiteral("开启记录"));
    EXPECT_TRUE(p.recordingControls()->clearButton()->isVisible());
    host->resize(520, 1900);
    settle();
    expectCardsWhole();
}

TEST_F(ScreenTimePageTest, FailedSaveOffersRetry)
{
    ScreenTimePage& p = makePage();
    // A file where the archive's folder should be: every save fails.
    QFile blocker(rig.dir.filePath(QStringLiteral("data")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QTest::mouseClick(p.introduction()->enableButton(), Qt::LeftButton);
    rig.flush(); // the save's outcome
    settle();
    ASSERT_EQ(p.monitor().storageError(), ScreenTimeMonitor::kErrorSave);
    EXPECT_TRUE(p.storageErrorCard()->isVisible());
    ASSERT_TRUE(p.retrySaveButton()->isVisible());

    QFile::remove(rig.dir.filePath(QStringLiteral("data")));
    QTest::mouseClick(p.retrySaveButton(), Qt::LeftButton);
    rig.flush();
    settle();
    EXPECT_FALSE(p.monitor().storageError());
    EXPECT_FALSE(p.storageErrorCard()->isVisible());
    EXPECT_TRUE(rig.fileExists());
}

// Another instance records: the page says so and offers nothing, for neither a retry nor clearing
// can work while it runs.
TEST_F(ScreenTimePageTest, ArchiveHeldByAnotherInstanceOffersNothing)
{
    writeArchive();
    ScreenTimeMonitor other(rig.environment());
    other.waitForSaves();
    ASSERT_FALSE(other.storageError());
    ScreenTimePage& p = makePage();
    ASSERT_TRUE(p.monitor().isArchiveHeldElsewhere());
    EXPECT_TRUE(p.storageErrorCard()->isVisible());
    EXPECT_EQ(p.storageErrorText()->text(), ScreenTimeMonitor::kErrorHeldElsewhere);
    EXPECT_FALSE(p.retrySaveButton()->isVisible());
    EXPECT_FALSE(p.recordingControls()->clearButton()->isVisible());
    EXPECT_FALSE(p.recordingControls()->recordButton()->isEnabled());
    EXPECT_FALSE(p.introductionCard()->isVisible());
    EXPECT_EQ(rowNames(p).first(), QStringLiteral("Editor")) << "the record as read at the start";
}

// Until the archive is read, the page offers no switch, no clearing and no introduction (it is not
// known yet whether recording was ever on), and says that the record is being read.
TEST_F(ScreenTimePageTest, WhileTheArchiveIsReadThePageOffersNothing)
{
    writeArchive();
    WriterGate gate(ArchiveWriter::Stage::beforeLoad);
    gate.close();
    rig.writerHold = gate.hold();
    ScreenTimePage& p = makePage(900, 1900, false);
    ASSERT_TRUE(p.monitor().isLoading());
    EXPECT_FALSE(p.introductionCard()->isVisible());
    EXPECT_FALSE(p.storageErrorCard()->isVisible());
    EXPECT_FALSE(p.recordingControls()->recordButton()->isEnabled());
    EXPECT_FALSE(p.recordingControls()->clearButton()->isVisible());
    EXPECT_EQ(p.currentActivity()->model().headline, ScreenTimeMonitor::kStateLoading);

    gate.open();
    ASSERT_TRUE(eventually([&] { return !p.monitor().isLoading(); }));
    settle();
    EXPECT_TRUE(p.recordingControls()->recordButton()->isEnabled());
    EXPECT_TRUE(p.recordingControls()->clearButton()->isVisible());
    EXPECT_EQ(p.recordingControls()->recordButton()->text(), QStringLiteral("暂停记录"));
    EXPECT_EQ(rowNames(p).first(), QStringLiteral("Editor"));
}

TEST_F(ScreenTimePageTest, ClearAsksFirstAndCancelKeepsEverything)
{
    writeArchive();
    ScreenTimePage& p = makePage();
    p.state().toggleApp(QStringLiteral("org.example.Editor"));
    QTest::mouseClick(p.recordingControls()->clearButton(), Qt::LeftButton);
    settle();
    ASSERT_TRUE(p.clearAlert());
    EXPECT_TRUE(p.clearAlert()->isVisible());
    EXPECT_EQ(p.clearAlert()->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(p.state().confirmClear());

    p.clearAlert()->findChild<QPushButton*>(QStringLiteral("cancelClearButton"))->click();
    settle();
    EXPECT_FALSE(p.state().confirmClear());
    EXPECT_TRUE(rig.fileExists());
    EXPECT_FALSE(p.monitor().spans().isEmpty());
    EXPECT_EQ(p.state().selectedApp(), QStringLiteral("org.example.Editor"));

    QTest::mouseClick(p.recordingControls()->clearButton(), Qt::LeftButton);
    settle();
    ASSERT_TRUE(p.clearAlert());
    p.clearAlert()->findChild<QPushButton*>(QStringLiteral("confirmClearButton"))->click();
    settle();
    EXPECT_FALSE(rig.fileExists());
    EXPECT_TRUE(p.monitor().spans().isEmpty());
    EXPECT_FALSE(p.state().selectedApp());
    EXPECT_FALSE(p.state().confirmClear());
    EXPECT_TRUE(p.introductionCard()->isVisible()) << "back to the first state";
    EXPECT_EQ(p.metricValue(0)->text(), QStringLiteral("0 秒"));
}

TEST_F(ScreenTimePageTest, CalendarOffersTheLastThirtyDaysAndClosesWithTheWeekView)
{
    writeArchive();
    ScreenTimePage& p = makePage();
    p.state().toggleApp(QStringLiteral("org.example.Editor"));
    QTest::mouseClick(p.dayButton(), Qt::LeftButton);
    settle();
    ASSERT_TRUE(p.state().showCalendar());
    EXPECT_TRUE(p.calendarPopup()->isVisible());
    EXPECT_EQ(p.calendar()->maximumDate(), kToday);
    EXPECT_EQ(p.calendar()->minimumDate(), kToday.addDays(-29));

    // Picking a day changes the day at once and keeps the popover open.
    emit p.calendar()->clicked(kToday.addDays(-3));
    settle();
    EXPECT_EQ(p.dayButton()->text(), QStringLiteral("2026年3月7日"));
    EXPECT_FALSE(p.state().selectedApp());
    EXPECT_TRUE(p.calendarPopup()->isVisible());
    EXPECT_EQ(p.metricValue(0)->text(), QStringLiteral("1 小时 35 分钟"));

    p.calendarPopup()->findChild<QPushButton*>(QStringLiteral("calendarDoneButton"))->click();
    settle();
    EXPECT_FALSE(p.state().showCalendar());
    EXPECT_FALSE(p.calendarPopup()->isVisible());

    p.state().setShowCalendar(true);
    settle();
    p.calendarPopup()->findChild<QPushButton*>(QStringLiteral("calendarTodayButton"))->click();
    settle();
    EXPECT_EQ(p.dayButton()->text(), QStringLiteral("2026年3月10日"));
    EXPECT_FALSE(p.calendarPopup()->isVisible());

    p.state().setShowCalendar(true);
    settle();
    ASSERT_TRUE(p.calendarPopup()->isVisible());
    QTest::mouseClick(p.weekRangeButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(p.state().showCalendar());
    EXPECT_FALSE(p.calendarPopup()->isVisible());
}

// The popover is as wide as its calendar asks, in either language and with either font the
// desktop may give: every day column, Saturday's included, can be clicked.
TEST_F(ScreenTimePageTest, TheCalendarPopoverHoldsTheWholeCalendar)
{
    const QFont desktopFont = QApplication::font();
    const QLocale desktopLocale;
    const struct {
        const char* language;
        QLocale locale;
    } languages[] = {
        {"zh-Hans", QLocale(QLocale::Chinese, QLocale::China)},
        {"en", QLocale(QLocale::English, QLocale::UnitedStates)},
    };
    for (const auto& language : languages) {
        for (const char* family : {"DejaVu Sans", "Noto Sans CJK SC"}) {
            SCOPED_TRACE(std::string(language.language) + " in " + family);
            UserDefaults::standard().setString(SettingsKeys::appLanguage, QString::fromLatin1(language.language));
            // What the program sets for the chosen language, and a desktop font.
            QLocale::setDefault(language.locale);
            QFont font(QString::fromLatin1(family));
            font.setPixelSize(13);
            QApplication::setFont(font);
            ScreenTimePage& p = makePage();
            p.state().setShowCalendar(true);
            settle();
            ASSERT_TRUE(p.calendarPopup()->isVisible());

            QCalendarWidget* calendar = p.calendar();
            EXPECT_GE(calendar->width(), calendar->sizeHint().width());
            EXPECT_TRUE(p.calendarPopup()->contentsRect().contains(calendar->geometry()))
                << "calendar " << calendar->geometry().x() << "+" << calendar->width() << " in a popover "
                << p.calendarPopup()->width() << " wide";
            const auto* days = calendar->findChild<QAbstractItemView*>(QStringLiteral("qt_calendar_calendarview"));
            ASSERT_NE(days, nullptr);
            for (int column = 0; column < 7; ++column) {
                const QRect cell = days->visualRect(days->model()->index(1, column));
                const QPoint inPopover = days->viewport()->mapTo(p.calendarPopup(), cell.center());
                EXPECT_TRUE(p.calendarPopup()->rect().contains(inPopover)) << "column " << column;
            }
            p.state().setShowCalendar(false);
            settle();
        }
    }
    QApplication::setFont(desktopFont);
    QLocale::setDefault(desktopLocale);
}

// The program starts in Chinese, whose locale is the default one from then on, and the language
// turns to English: the page built anew for it opens a calendar whose day names, English only once
// its window is shown, are not cut ("Wed" to "W…").
TEST_F(ScreenTimePageTest, EnglishDayNamesAfterChineseAreWhole)
{
    const QLocale desktopLocale;
    const QFont desktopFont = QApplication::font();
    UserDefaults::standard().setString(SettingsKeys::appLanguage, QStringLiteral("zh-Hans"));
    InterfaceLocale::setDefaultAtStart(UserDefaults::standard());
    {
        InterfaceLocale interfaceLocale(UserDefaults::standard());
        interfaceLocale.start();
        UserDefaults::standard().setString(SettingsKeys::appLanguage, QStringLiteral("en"));
        // The program's font for English text.
        QApplication::setFont(UiFonts::sans(13));
        ScreenTimePage& p = makePage();
        p.state().setShowCalendar(true);
        settle();
        ASSERT_TRUE(p.calendarPopup()->isVisible());
        // The calendar has the width it asks for in English, and its day names fit their columns.
        EXPECT_GE(p.calendar()->width(), p.calendar()->sizeHint().width());
        const auto* days = p.calendar()->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));
        ASSERT_NE(days, nullptr);
        // An item view keeps a margin on either side of a cell's text and elides what does not fit.
        const int margin = days->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, days) + 1;
        QStringList names;
        for (int column = 0; column < 7; ++column) {
            const QModelIndex header = days->model()->index(0, column);
            const QString name = header.data().toString();
            names << name;
            const QVariant font = header.data(Qt::FontRole);
            const QFontMetrics metrics(font.isValid() ? font.value<QFont>() : days->font());
            EXPECT_LE(metrics.horizontalAdvance(name) + 2 * margin, days->columnWidth(column)) << name.toStdString();
        }
        EXPECT_TRUE(names.contains(QStringLiteral("Wed"))) << names.join(QLatin1Char(' ')).toStdString();
        p.state().setShowCalendar(false);
        settle();
        host.reset();
    }
    QApplication::setFont(desktopFont);
    QLocale::setDefault(desktopLocale);
}

namespace {

// Where the calendar draws `date` in its day view's viewport; empty when the shown month's page
// lacks it.
QRect dayCell(const QCalendarWidget& calendar, QDate date)
{
    const auto* view = calendar.findChild<QAbstractItemView*>(QStringLiteral("qt_calendar_calendarview"));
    if (!view)
        return {};
    // The days in reading order, under the row of day names; the first 1 is the shown month's
    // first (a page always starts with days of the month before).
    QList<QModelIndex> cells;
    for (int row = 1; row < view->model()->rowCount(); ++row)
        for (int column = 0; column < view->model()->columnCount(); ++column)
            cells.append(view->model()->index(row, column));
    const auto one = std::find_if(cells.cbegin(), cells.cend(), [](const QModelIndex& cell) { return cell.data().toInt() == 1; });
    const qsizetype at = (one - cells.cbegin()) + QDate(calendar.yearShown(), calendar.monthShown(), 1).daysTo(date);
    if (one == cells.cend() || at < 0 || at >= cells.size())
        return {};
    return view->visualRect(cells.at(at));
}

} // namespace

// The days that cannot be picked (after today, before the thirty the monitor keeps) are grey; the
// days of the neighbouring months that can be picked are in the secondary text colour, on either
// side of the shown month alike (the days of the month before were drawn like the shown month's
// while those after it were grey); weekend days are written as the others are, not in red. The row of
// day names stands on the card in the secondary text colour, weekends alike: the stock calendar
// laid it on a green-grey band (#F0F4F0) with its weekends in red. Every day that can be picked
// reads at 4.5:1 on the calendar in either appearance.
TEST_F(ScreenTimePageTest, NeighbouringMonthsDaysAreSecondaryRefusedDaysGreyAndEveryDayReads)
{
    using Kind = ScreenTimeCalendarPopup::DayKind;
    const struct {
        int month; // the page shown
        int days;  // from today (Tuesday, 10 March)
        Kind kind;
    } cases[] = {
        {3, 0, Kind::picked},
        {3, -1, Kind::day},
        {3, -3, Kind::day},  // Saturday 7 March
        {3, -9, Kind::day},  // Sunday 1 March
        {3, -10, Kind::otherMonth}, // Saturday 28 February, on March's page
        {3, -12, Kind::otherMonth}, // Thursday 26 February, on March's page
        {3, 1, Kind::refused},
        {3, 5, Kind::refused},   // a Sunday, but not one to pick
        {3, 21, Kind::refused},
        {2, -29, Kind::day}, // Monday 9 February, the first day kept
        {2, -5, Kind::otherMonth}, // Thursday 5 March, on February's page
        {2, -30, Kind::refused},
        {2, -35, Kind::refused},
    };
    for (const char* theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        UserDefaults::standard().setString(SettingsKeys::appTheme, QString::fromLatin1(theme));
        ScreenTimePage& p = makePage();
        p.state().setShowCalendar(true);
        settle();
        QCalendarWidget* calendar = p.calendar();
        const auto* view = calendar->findChild<QAbstractItemView*>(QStringLiteral("qt_calendar_calendarview"));
        ASSERT_NE(view, nullptr);
        const QPalette palette = p.calendarPopup()->palette();
        EXPECT_EQ(palette.color(QPalette::Base), OnePalette::card().resolve(AppearanceManager::shared().current()));
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(c.month) + " " + std::to_string(c.days));
            calendar->setCurrentPage(2026, c.month);
            settle();
            const QDate date = kToday.addDays(c.days);
            EXPECT_EQ(ScreenTimeCalendarPopup::dayKind(date, QDate(2026, c.month, 1), calendar->selectedDate(),
                                                       calendar->minimumDate(), calendar->maximumDate()),
                      c.kind);
            const QRect cell = dayCell(*calendar, date);
            ASSERT_FALSE(cell.isEmpty());
            const QImage image = view->viewport()->grab().toImage();
            const QColor background = ScreenTimeCalendarPopup::dayBackground(c.kind, palette);
            EXPECT_EQ(pixelAt(image, cell.topLeft() + QPoint(1, 1)), background);
            const QColor ink = strongestPixel(image, cell, background);
            EXPECT_LE(colorDistance(ink, ScreenTimeCalendarPopup::dayTextColor(c.kind, palette)), 60)
                << ink.name().toStdString();
            if (c.kind != Kind::refused) {
                EXPECT_GE(Color::contrastRatio(ScreenTimeCalendarPopup::dayTextColor(c.kind, palette), background), 4.5);
            }
        }
        const QColor grey = ScreenTimeCalendarPopup::dayTextColor(Kind::refused, palette);
        EXPECT_GT(colorDistance(ScreenTimeCalendarPopup::dayTextColor(Kind::day, palette), grey), 120);
        // A neighbouring month's day is told apart from the shown month's, and from one refused.
        const QColor neighbour = ScreenTimeCalendarPopup::dayTextColor(Kind::otherMonth, palette);
        EXPECT_GT(colorDistance(neighbour, ScreenTimeCalendarPopup::dayTextColor(Kind::day, palette)), 120);

        // The day names: on the card, in the secondary text colour, Saturday and Sunday too.
        const Appearance appearance = AppearanceManager::shared().current();
        const QColor card = OnePalette::card().resolve(appearance);
        const QColor muted = OnePalette::muted().resolve(appearance);
        const QImage names = view->viewport()->grab().toImage();
        for (int column = 0; column < 7; ++column) {
            const QRect cell = view->visualRect(view->model()->index(0, column));
            SCOPED_TRACE(view->model()->index(0, column).data().toString().toStdString());
            EXPECT_LE(colorDistance(pixelAt(names, cell.topLeft() + QPoint(1, 1)), card), 3)
                << pixelAt(names, cell.topLeft() + QPoint(1, 1)).name().toStdString();
            const QColor ink = strongestPixel(names, cell, card);
            EXPECT_LE(colorDistance(ink, muted), 60) << ink.name().toStdString() << " for " << muted.name().toStdString();
            EXPECT_GE(Color::contrastRatio(muted, card), 4.5);
        }
        EXPECT_GT(colorDistance(neighbour, grey), 30);
        p.state().setShowCalendar(false);
        settle();
    }
}

// The month button names the month and ends in the kit's chevron, after the name and centred on
// it; Qt drew its menu arrow in the button's corner, under the name's last letter ("December⌄").
TEST_F(ScreenTimePageTest, TheMonthButtonEndsInAChevronAfterTheName)
{
    for (const char* language : {"zh-Hans", "en"}) {
        SCOPED_TRACE(language);
        UserDefaults::standard().setString(SettingsKeys::appLanguage, QString::fromLatin1(language));
        ScreenTimePage& p = makePage();
        p.state().setShowCalendar(true);
        settle();
        QCalendarWidget* calendar = p.calendar();
        auto* bar = calendar->findChild<QWidget*>(QStringLiteral("qt_calendar_navigationbar"));
        auto* month = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"));
        ASSERT_TRUE(bar && month);
        ASSERT_FALSE(month->text().isEmpty());
        const QImage image = bar->grab().toImage();
        const qreal ratio = image.devicePixelRatio();
        const QRect box(month->mapTo(bar, QPoint(0, 0)), month->size());
        const QColor background = pixelAt(image, box.topLeft() + QPoint(1, 1));

        // The button's ink, column by column (logical pixels): its first and last row.
        QMap<int, std::pair<qreal, qreal>> ink;
        for (int y = int(box.top() * ratio); y < int((box.bottom() + 1) * ratio); ++y)
            for (int x = int(box.left() * ratio); x < int((box.right() + 1) * ratio); ++x)
                if (Color::contrastRatio(image.pixelColor(x, y), background) >= 2.0) {
                    const int column = int(x / ratio);
                    auto found = ink.find(column);
                    if (found == ink.end())
                        ink.insert(column, {y / ratio, y / ratio});
                    else
                        found->second = y / ratio;
                }
        ASSERT_FALSE(ink.isEmpty());
        const int first = ink.firstKey();
        const int nameEnd = first + QFontMetrics(month->font()).horizontalAdvance(month->text());
        const auto centre = [&](bool ofChevron) {
            qreal top = 1e9, bottom = -1e9;
            for (auto it = ink.cbegin(); it != ink.cend(); ++it)
                if ((it.key() > nameEnd) == ofChevron) {
                    top = std::min(top, it->first);
                    bottom = std::max(bottom, it->second);
                }
            return (top + bottom) / 2;
        };
        // Ink after the name's end: the chevron, whole inside the button.
        ASSERT_GT(ink.lastKey(), nameEnd + 4) << "nothing after " << month->text().toStdString();
        EXPECT_LT(ink.lastKey(), box.right());
        EXPECT_LE(std::abs(centre(true) - centre(false)), 3.0) << "the chevron's middle against the name's";
        p.state().setShowCalendar(false);
        settle();
    }
}

// Once another day is picked, today is still marked, in the calendar's link colour that reads on
// it in either appearance; the picked day alone sits on the highlight.
TEST_F(ScreenTimePageTest, TodayStaysMarkedOnceAnotherDayIsPicked)
{
    for (const char* theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        UserDefaults::standard().setString(SettingsKeys::appTheme, QString::fromLatin1(theme));
        ScreenTimePage& p = makePage();
        p.state().setShowCalendar(true);
        settle();
        QCalendarWidget* calendar = p.calendar();
        emit calendar->clicked(kToday.addDays(-3));
        settle();
        ASSERT_EQ(calendar->selectedDate(), kToday.addDays(-3));
        const auto* view = calendar->findChild<QAbstractItemView*>(QStringLiteral("qt_calendar_calendarview"));
        ASSERT_NE(view, nullptr);
        const QImage image = view->viewport()->grab().toImage();
        const QPalette palette = p.calendarPopup()->palette();
        const QColor base = palette.color(QPalette::Base);

        const QRect today = dayCell(*calendar, kToday);
        ASSERT_FALSE(today.isEmpty());
        const QColor mark = palette.color(QPalette::Link);
        EXPECT_LE(colorDistance(strongestPixel(image, today, base), mark), 60);
        EXPECT_GT(colorDistance(mark, palette.color(QPalette::Text)), 60) << "told apart from the other days";
        EXPECT_GE(Color::contrastRatio(mark, base), 4.5);

        int highlighted = 0;
        for (QDate day = kToday.addDays(-29); day <= kToday; day = day.addDays(1)) {
            const QRect cell = dayCell(*calendar, day);
            if (!cell.isEmpty() && pixelAt(image, cell.topLeft() + QPoint(1, 1)) == palette.color(QPalette::Highlight))
                ++highlighted;
        }
        EXPECT_EQ(highlighted, 1);
        p.state().setShowCalendar(false);
        settle();
    }
}

// The calendar starts its weeks where the agents' "This Week" starts: on the user's first weekday,
// whatever the chosen language's own locale says (Sunday for both Chinese and English), also after
// the language changes while the calendar is open.
TEST_F(ScreenTimePageTest, TheCalendarStartsItsWeeksWhereTheWeekRangeStarts)
{
    const auto restoreLocale = qScopeGuard([desktopLocale = QLocale()] { QLocale::setDefault(desktopLocale); });
    const QLocale userLocales[] = {
        QLocale(QLocale::English, QLocale::UnitedStates), // Sunday
        QLocale(QLocale::German, QLocale::Germany),       // Monday
        QLocale(QLocale::Arabic, QLocale::Egypt),         // Saturday
    };
    const struct {
        const char* first;
        const char* then;
    } languages[] = {{"zh-Hans", "en"}, {"en", "zh-Hans"}};
    for (const QLocale& user : userLocales) {
        for (const auto& language : languages) {
            SCOPED_TRACE(user.name().toStdString() + ", " + language.first);
            UserDefaults::standard().setString(SettingsKeys::appLanguage, QString::fromLatin1(language.first));
            InterfaceLocale::setDefaultAtStart(UserDefaults::standard());
            InterfaceLocale interfaceLocale(UserDefaults::standard());
            interfaceLocale.start();

            firstWeekday = user.firstDayOfWeek();
            const UserCalendar calendar{MonitorRig::zone(), firstWeekday};
            const AgentUsageCollector collector(calendar, {});
            const QDateTime now(kToday, QTime(15, 0), MonitorRig::zone());
            const int weekBegins = collector.rangeStarts(now).week.toTimeZone(MonitorRig::zone()).date().dayOfWeek();
            ASSERT_EQ(weekBegins, int(user.firstDayOfWeek()));

            ScreenTimePage& p = makePage();
            p.state().setShowCalendar(true);
            settle();
            ASSERT_TRUE(p.calendarPopup()->isVisible());
            EXPECT_EQ(int(p.calendar()->firstDayOfWeek()), weekBegins);

            // The open calendar takes the other language's locale.
            UserDefaults::standard().setString(SettingsKeys::appLanguage, QString::fromLatin1(language.then));
            settle();
            ASSERT_EQ(p.calendar()->locale(), InterfaceLocale::chosen(UserDefaults::standard()));
            EXPECT_EQ(int(p.calendar()->firstDayOfWeek()), weekBegins) << language.then;
            p.state().setShowCalendar(false);
            settle();
            p.state().setShowCalendar(true);
            settle();
            EXPECT_EQ(int(p.calendar()->firstDayOfWeek()), weekBegins) << language.then << ", opened again";
            p.state().setShowCalendar(false);
            settle();
            host.reset();
        }
    }
}

// The month arrows are the program's chevrons, in the text colour of the card they sit on.
TEST_F(ScreenTimePageTest, TheMonthArrowsAreChevrons)
{
    ScreenTimePage& p = makePage();
    p.state().setShowCalendar(true);
    settle();
    const QColor ink = p.calendarPopup()->palette().color(QPalette::Text);
    for (const char* arrow : {"qt_calendar_prevmonth", "qt_calendar_nextmonth"}) {
        auto* button = p.calendar()->findChild<QToolButton*>(QString::fromLatin1(arrow));
        ASSERT_NE(button, nullptr);
        const QImage icon = button->icon().pixmap(button->iconSize()).toImage();
        const QString symbol = QString::fromLatin1(arrow) == QLatin1String("qt_calendar_prevmonth") ? QStringLiteral("chevron.left")
                                                                                                   : QStringLiteral("chevron.right");
        const QImage chevron = SymbolIcon::pixmap(symbol, ink, button->iconSize().width()).toImage();
        EXPECT_EQ(icon.convertToFormat(QImage::Format_ARGB32), chevron.convertToFormat(QImage::Format_ARGB32)) << arrow;
    }
}

TEST_F(ScreenTimePageTest, NarrowWindowStacksTheRecordingControlsBelowTheRange)
{
    writeArchive();
    ScreenTimePage& p = makePage(900);
    QWidget* record = p.recordingControls();
    QWidget* range = p.dayRangeButton();
    auto top = [&](QWidget* w) { return w->mapTo(p.controlRow(), QPoint(0, 0)).y(); };
    EXPECT_LT(std::abs(top(record) - top(range)), 10) << "side by side";
    host->resize(360, 1900);
    settle();
    EXPECT_GT(top(record), top(range) + range->height() - 1) << "below";
}

TEST_F(ScreenTimePageTest, ChartAndRankingPickTheTimelineFilters)
{
    writeArchive();
    ScreenTimePage& p = makePage();
    BarChart* chart = p.trend()->chart();
    const QRectF plot = chart->plotRect();
    // The column of 9 o'clock.
    const QPoint nine(int(plot.left() + plot.width() * 9.5 / 24), int(plot.center().y()));
    QTest::mouseClick(chart, Qt::LeftButton, {}, nine);
    EXPECT_EQ(p.state().selectedBucket(), MonitorRig::instant(kToday, QTime(9, 0)));
    EXPECT_LT(chart->model().bars[8].color.alphaF(), 0.5);
    QTest::mouseClick(chart, Qt::LeftButton, {}, nine);
    EXPECT_FALSE(p.state().selectedBucket());
    EXPECT_EQ(chart->model().bars[8].color.alphaF(), 1.0);

    ScreenTimeRankingRow* second = p.ranking()->rows().at(1);
    QTest::mouseClick(second, Qt::LeftButton);
    EXPECT_EQ(p.state().selectedApp(), second->entry().app.id);
    EXPECT_TRUE(second->isSelectedRow());
    EXPECT_FALSE(p.ranking()->rows().at(0)->isSelectedRow());
    QTest::mouseClick(second, Qt::LeftButton);
    EXPECT_FALSE(p.state().selectedApp());
    EXPECT_FALSE(second->isSelectedRow());

    QSignalSpy asked(page, &ScreenTimePage::allAppsSheetRequested);
    p.state().setAppSearch(QStringLiteral("old"));
    QTest::mouseClick(p.ranking()->showAllButton(), Qt::LeftButton);
    EXPECT_TRUE(p.state().showAllApps());
    EXPECT_TRUE(p.state().appSearch().isEmpty());
    EXPECT_EQ(asked.count(), 1);

    QSignalSpy details(page, &ScreenTimePage::detailSheetRequested);
    p.state().openDetails(p.state().timeline(), QStringLiteral("T"));
    p.state().setDetailSearch(QStringLiteral("x")); // the same snapshot: asked once
    p.state().openDetails(p.state().timeline(), QStringLiteral("T"));
    EXPECT_EQ(details.count(), 2);
}

TEST_F(ScreenTimePageTest, NotCountingNamesWhyInTheChosenLanguage)
{
    writeArchive();
    rig.systemProbe = std::make_shared<FakeProbe>();
    rig.systemProbe->reason = QStringLiteral(
        "这个 Wayland 桌面（例如 GNOME）既不向其他程序提供当前窗口，也不提供输入空闲时间，无法计时。");
    struct Row {
        const char* language;
        QString state;
        QString reason;
    };
    const Row rows[] = {
        {"zh-Hans", QStringLiteral("当前不计时"), *rig.systemProbe->reason},
        {"en", QStringLiteral("Not counting right now"),
         QStringLiteral("This Wayland desktop (GNOME, for example) tells other programs neither the active window nor "
                        "the time since the last input, so screen time cannot be counted.")},
    };
    for (const Row& row : rows) {
        UserDefaults::standard().setString(SettingsKeys::appLanguage, QString::fromLatin1(row.language));
        rig.systemProbe->frontmost.reset();
        ScreenTimePage& p = makePage();
        rig.step(1);
        settle();
        const auto* label = p.currentActivity()->findChild<QLabel*>(QStringLiteral("currentReason"));
        ASSERT_TRUE(label) << row.language;
        EXPECT_EQ(p.currentActivity()->model().headline, row.state) << row.language;
        EXPECT_EQ(p.currentActivity()->model().reason, row.reason) << row.language;
        EXPECT_FALSE(label->isHidden()) << row.language;
        EXPECT_EQ(label->text(), row.reason) << row.language;

        rig.systemProbe->frontmost = runningApp(QStringLiteral("org.example.Editor"), QStringLiteral("Editor"));
        rig.step(1);
        settle();
        EXPECT_FALSE(p.currentActivity()->model().reason) << row.language << ": counting again";
        EXPECT_TRUE(label->isHidden()) << row.language;
    }
}

// Before recording was ever switched on, the introduction says why this session could not count
// rather than offering a switch that cannot work without a word.
TEST_F(ScreenTimePageTest, IntroductionSaysWhyThisSessionCannotCount)
{
    rig.systemProbe = std::make_shared<FakeProbe>();
    struct Row {
        const char* language;
        QString reason;
    };
    const Row rows[] = {
        {"zh-Hans", QStringLiteral("无法从 logind 读取登录会话，无法得知屏幕是否锁定，无法计时。")},
        {"en", QStringLiteral("The login session cannot be read from logind, so whether the screen is locked is unknown "
                              "and screen time cannot be counted.")},
    };
    for (const Row& row : rows) {
        UserDefaults::standard().setString(SettingsKeys::appLanguage, QString::fromLatin1(row.language));
        rig.systemProbe->reason = QStringLiteral("无法从 logind 读取登录会话，无法得知屏幕是否锁定，无法计时。");
        ScreenTimePage& p = makePage();
        rig.step(1);
        settle();
        ASSERT_TRUE(p.introductionCard()->isVisible()) << row.language;
        EXPECT_TRUE(p.introduction()->reasonLabel()->isVisible()) << row.language;
        EXPECT_EQ(p.introduction()->reasonLabel()->text(), row.reason) << row.language;

        rig.systemProbe->reason.reset();
        rig.step(1);
        settle();
        EXPECT_FALSE(p.introduction()->reasonLabel()->isVisible()) << row.language << ": nothing stands in the way";
    }
}

// Without logind nothing can be counted, whether recording is on or off, and the page says so in
// every part: the switches that would record nothing are not offered, the one that turns recording
// off says so rather than offering a pause, and the empty chart says why it is empty, with no minutes
// on an axis that has nothing to measure. Where the session can count, nothing of this shows.
TEST_F(ScreenTimePageTest, ScreenTimeThatCannotBeCountedSaysSoEverywhere)
{
    struct Texts {
        const char* record;
        const char* emptyChart;
    };
    const struct {
        bool countable;
        bool recording;
        bool recordActive;
        bool introduction; // shown, its switch offered
        Texts zh;
        Texts en;
        bool switchedOffAgain = false;
    } cases[] = {
        {true, false, true, true, {"开启记录", "此范围暂无记录，开启后会逐步积累。"},
         {"Start Recording", "Nothing recorded in this range yet; records build up once recording is on."}},
        {true, true, true, false, {"暂停记录", "此范围暂无记录，使用时会逐步积累。"},
         {"Pause Recording", "Nothing recorded in this range yet; records build up as you use this computer."}},
        {false, false, false, true, {"开启记录", "此范围暂无记录：当前会话无法计时。"},
         {"Start Recording", "Nothing recorded in this range: screen time cannot be counted in this session."}},
        {false, true, true, false, {"关闭记录", "此范围暂无记录：当前会话无法计时。"},
         {"Turn Off Recording", "Nothing recorded in this range: screen time cannot be counted in this session."}},
        // Switched on, then off again.
        {false, false, false, false, {"继续记录", "此范围暂无记录：当前会话无法计时。"},
         {"Resume Recording", "Nothing recorded in this range: screen time cannot be counted in this session."},
         true},
    };
    for (const char* language : {"zh-Hans", "en"}) {
        UserDefaults::standard().setString(SettingsKeys::appLanguage, QString::fromLatin1(language));
        const bool english = QByteArray(language) == "en";
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(language) + (c.countable ? ", can count" : ", cannot count")
                         + (c.recording ? ", recording on" : ", recording off")
                         + (c.switchedOffAgain ? " again" : ""));
            rig.systemProbe = std::make_shared<FakeProbe>();
            // Nothing in front: the range stays empty either way.
            rig.systemProbe->frontmost.reset();
            if (!c.countable) {
                // A session without logind: no session, no lock state, and the probe says why.
                rig.systemProbe->sessionState.reset();
                rig.systemProbe->reason = SystemPresence::kReasonNoLogind;
            }
            ScreenTimePage& p = makePage();
            if (c.recording || c.switchedOffAgain)
                p.monitor().setEnabled(true);
            if (c.switchedOffAgain)
                p.monitor().setEnabled(false);
            rig.step(2);
            settle();
            ASSERT_EQ(p.monitor().enabled(), c.recording);
            ASSERT_EQ(p.monitor().notCountingReason().has_value(), !c.countable);
            ASSERT_EQ(p.state().summary().total(), 0);

            const Texts& texts = english ? c.en : c.zh;
            QPushButton* record = p.recordingControls()->recordButton();
            EXPECT_EQ(record->text(), QString::fromUtf8(texts.record));
            EXPECT_EQ(record->isEnabled(), c.recordActive);
            EXPECT_EQ(p.introductionCard()->isVisible(), c.introduction);
            if (c.introduction) {
                EXPECT_EQ(p.introduction()->enableButton()->isEnabled(), c.countable);
            }

            EXPECT_TRUE(p.trend()->emptyNote()->isVisibleTo(p.trend()));
            EXPECT_EQ(p.trend()->emptyNote()->text(), QString::fromUtf8(texts.emptyChart));
            const BarChartModel& chart = p.trend()->chart()->model();
            EXPECT_EQ(chart.yTicks.isEmpty(), !c.countable) << "minutes on the axis";
            EXPECT_EQ(chart.yAxisTitle.isEmpty(), !c.countable);
            EXPECT_EQ(chart.bars.size(), 24) << "the whole day stays drawn";
            // The next case starts from a record never switched on.
            host.reset();
            rig.monitor.reset();
            ASSERT_TRUE(!QFile::exists(rig.path) || QFile::remove(rig.path));
        }
    }
}

TEST_F(ScreenTimePageTest, EverySecondUpdatesFiguresWithoutRebuildingRows)
{
    writeArchive();
    rig.app = ActivityApp{QStringLiteral("org.example.Editor"), QStringLiteral("Editor")};
    ScreenTimePage& p = makePage();
    rig.step(2); // the first samples start a new span of the Editor
    settle();
    const QList<ScreenTimeRankingRow*> rows = p.ranking()->rows();
    const BarChartModel chartBefore = p.trend()->chart()->model();
    const QString durationBefore = rows.first()->durationText();
    ASSERT_EQ(p.currentActivity()->model().headline, QStringLiteral("Editor"));
    ASSERT_TRUE(p.currentActivity()->model().duration);

    rig.step(61);
    settle();
    EXPECT_EQ(p.ranking()->rows(), rows) << "same applications: the rows stay";
    EXPECT_NE(rows.first()->durationText(), durationBefore);
    EXPECT_EQ(p.currentActivity()->model().duration, QStringLiteral("1 分钟"));
    EXPECT_GT(p.trend()->chart()->model().bars[15].value, chartBefore.bars[15].value);

    rig.app.reset();
    rig.step(1);
    settle();
    EXPECT_FALSE(p.currentActivity()->model().app);
    EXPECT_FALSE(p.currentActivity()->model().duration);
}

TEST_F(ScreenTimePageTest, AClosedPageLeavesThePublicationsUntilItShowsAgain)
{
    writeArchive();
    rig.app = ActivityApp{QStringLiteral("org.example.Editor"), QStringLiteral("Editor")};
    ScreenTimePage& p = makePage();
    rig.step(2);
    settle();
    QSignalSpy summaries(&p.state(), &ScreenTimePageState::summaryChanged);
    // A publication just before the window closes: the recomputation it asked for while the page
    // was on screen is not made for a closed window either.
    rig.step(1);
    const std::optional<QString> durationBefore = p.currentActivity()->model().duration;
    const QString rankingBefore = p.ranking()->rows().first()->durationText();

    host->hide();
    rig.step(179); // three minutes of publications in all, one a second
    settle();
    EXPECT_EQ(summaries.count(), 0) << "nothing is recomputed for a closed window";
    EXPECT_TRUE(p.state().isSummaryStale());
    EXPECT_EQ(p.currentActivity()->model().duration, durationBefore);
    EXPECT_EQ(p.ranking()->rows().first()->durationText(), rankingBefore);

    host->show();
    settle();
    EXPECT_FALSE(p.state().isSummaryStale());
    EXPECT_GE(summaries.count(), 1);
    EXPECT_EQ(p.currentActivity()->model().duration, QStringLiteral("3 分钟"));
    EXPECT_NE(p.ranking()->rows().first()->durationText(), rankingBefore);
}

} // namespace

namespace {

bool hasChinese(const QString& text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF)
            return true;
    return false;
}

TEST_F(ScreenTimePageTest, EnglishInterfaceShowsNoChineseText)
{
    UserDefaults::standard().setString(SettingsKeys::appLanguage, QStringLiteral("en"));
    writeArchive();
    for (bool weekly : {false, true}) {
        ScreenTimePage& p = makePage();
        p.state().setWeekly(weekly);
        p.state().setConfirmClear(true);
        p.state().setShowCalendar(!weekly);
        settle();
        QStringList texts;
        for (QWidget* root : {static_cast<QWidget*>(host.get()), static_cast<QWidget*>(p.clearAlert())}) {
            ASSERT_TRUE(root);
            for (QLabel* label : root->findChildren<QLabel*>())
                texts << label->text();
            for (QAbstractButton* button : root->findChildren<QAbstractButton*>())
                texts << button->text() << button->toolTip();
            for (SymbolTextLabel* label : root->findChildren<SymbolTextLabel*>())
                texts << label->text();
            for (FittedLabel* label : root->findChildren<FittedLabel*>())
                texts << label->text();
        }
        for (QPushButton* button : p.calendarPopup()->findChildren<QPushButton*>())
            texts << button->text();
        for (const auto& label : p.trend()->chart()->model().xLabels)
            texts << label.text;
        texts << p.trend()->chart()->model().yAxisTitle << p.dayButton()->text();
        for (const QString& text : texts)
            EXPECT_FALSE(hasChinese(text)) << text.toStdString();
        EXPECT_EQ(p.titleLabel()->text(), QStringLiteral("Screen Time")) << "weekly " << weekly;
        p.state().setConfirmClear(false);
        settle();
    }
}

TEST_F(ScreenTimePageTest, ClickBesideThePlotKeepsTheSelection)
{
    writeArchive();
    ScreenTimePage& p = makePage();
    BarChart* chart = p.trend()->chart();
    const ActivityInstant nine = MonitorRig::instant(kToday, QTime(9, 0));
    p.state().toggleBucket(nine);
    QTest::mouseClick(chart, Qt::LeftButton, {}, QPoint(1, int(chart->plotRect().center().y())));
    EXPECT_EQ(p.state().selectedBucket(), nine);
    EXPECT_TRUE(p.trend()->describeAt(QPointF(1, chart->plotRect().center().y())).isEmpty());
    const QRectF plot = chart->plotRect();
    // Today 8:05–8:47 Editor and 8:47–9:00 Browser: 55 minutes in the 8 o'clock bar.
    EXPECT_EQ(p.trend()->describeAt(QPointF(plot.left() + plot.width() * 8.5 / 24, plot.center().y())),
              QStringLiteral("08:00 · 55 分钟"));
}

TEST_F(ScreenTimePageTest, SheetRowClosesTheSheetAndLongNamesAreCut)
{
    writeArchive();
    ScreenTimePage& p = makePage();
    p.state().openAllApps();
    const ActivitySummary::AppTotal entry = p.state().summary().apps.at(0);
    ScreenTimeRankingRow sheetRow(entry, p.state().summary().total(), p.state(), true);
    sheetRow.resize(600, 46);
    sheetRow.show();
    settle();
    QTest::mouseClick(&sheetRow, Qt::LeftButton);
    EXPECT_FALSE(p.state().showAllApps());
    EXPECT_EQ(p.state().selectedApp(), entry.app.id);
    settle();
    EXPECT_TRUE(p.ranking()->rows().at(0)->isSelectedRow()) << "the card's row follows the selection";

    ScreenTimeRankingRow* chat = nullptr;
    for (ScreenTimeRankingRow* row : p.ranking()->rows())
        if (row->entry().app.id == QStringLiteral("org.example.Chat"))
            chat = row;
    ASSERT_TRUE(chat);
    host->resize(480, 1900);
    settle();
    auto* name = chat->findChild<QLabel*>(QStringLiteral("rankingName"));
    ASSERT_TRUE(name);
    EXPECT_TRUE(name->text().endsWith(QChar(0x2026))) << name->text().toStdString();
    EXPECT_LE(name->fontMetrics().horizontalAdvance(name->text()), name->width());
    EXPECT_EQ(chat->shareText(), QStringLiteral("4.2%"));
}

} // namespace

// A button the page cannot offer looks it in both appearances, its text and its fill faded (white
// on the filled button stayed at 8.9:1 in the dark, and the bordered one looked the same either
// way), yet still says what it is; and it says why it is not offered.
TEST_F(ScreenTimePageTest, ButtonsThatCannotBeUsedLookItAndSayWhy)
{
    for (const char* theme : {"light", "dark"}) {
        UserDefaults::standard().setString(SettingsKeys::appTheme, QString::fromLatin1(theme));
        ButtonReading offered[2];
        for (bool countable : {true, false}) {
            SCOPED_TRACE(std::string(theme) + (countable ? ", offered" : ", not offered"));
            rig.systemProbe = std::make_shared<FakeProbe>();
            rig.systemProbe->frontmost.reset();
            if (!countable) {
                rig.systemProbe->sessionState.reset();
                rig.systemProbe->reason = SystemPresence::kReasonNoLogind;
            }
            ScreenTimePage& p = makePage();
            rig.step(2);
            settle();
            QPushButton* buttons[] = {p.introduction()->enableButton(), p.recordingControls()->recordButton()};
            for (int i = 0; i < 2; ++i) {
                QPushButton* button = buttons[i];
                SCOPED_TRACE(button->text().toStdString());
                ASSERT_TRUE(button->isVisible());
                ASSERT_EQ(button->isEnabled(), countable);
                const ButtonReading r = readButton(host.get(), button);
                if (countable) {
                    EXPECT_GE(r.textOnFill, 4.5) << describe(r);
                    EXPECT_TRUE(button->toolTip().isEmpty()) << button->toolTip().toStdString();
                    offered[i] = r;
                    continue;
                }
                // Faded: well below readable text and below the button on offer, but still there.
                EXPECT_LT(r.textOnFill, 3.0) << describe(r);
                EXPECT_GE(r.textOnFill, 1.5) << describe(r);
                EXPECT_LT(r.textOnFill, offered[i].textOnFill / 2) << describe(r) << " against " << describe(offered[i]);
                EXPECT_LE(r.fillOnSurface, offered[i].fillOnSurface) << describe(r) << " against " << describe(offered[i]);
                // Why: the reason the page shows in its introduction.
                EXPECT_EQ(button->toolTip(), p.introduction()->reasonLabel()->text());
                EXPECT_FALSE(button->toolTip().isEmpty());
            }
            host.reset();
            rig.monitor.reset();
            ASSERT_TRUE(!QFile::exists(rig.path) || QFile::remove(rig.path));
        }
    }
}
