// The chosen interface language's locale in every window: the standard calendar's month and day
// names and the folder dialog's dates follow the language chosen in the program, not the
// desktop's locale.
#include "Core/SettingsKeys.h"
#include "Core/UserDefaults.h"
#include "MorrowdialApp.h"
#include "QuickStatus/QuickStatusMonitor.h"
#include "Store/StoreHarness.h"
#include "UI/FileDialogFolderPicker.h"
#include "UI/InterfaceLocale.h"
#include "UI/KitFolderDialog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QProcess>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// The fixture folder's one sub-folder was last changed at this moment (UTC).
const QDateTime kModified(QDate(2025, 12, 5), QTime(14, 3), Qt::UTC);
const char* const kProbeLanguage = "MORROWDIAL_PROBE_LANGUAGE";

// What a window's calendar shows on the page of December 2025: the month button's text and the
// names over the day columns.
struct CalendarText {
    QString month;
    QStringList days;
};

CalendarText calendarText(const QCalendarWidget& calendar)
{
    CalendarText text;
    if (const auto* month = calendar.findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton")))
        text.month = month->text();
    if (const auto* view = calendar.findChild<QAbstractItemView*>(QStringLiteral("qt_calendar_calendarview"))) {
        // The model's first row holds the day names.
        for (int column = 0; column < view->model()->columnCount(); ++column)
            text.days << view->model()->index(0, column).data().toString();
    }
    return text;
}

// A window of its own holding a calendar on December 2025.
std::unique_ptr<QWidget> calendarWindow()
{
    auto window = std::make_unique<QWidget>();
    auto* calendar = new QCalendarWidget(window.get());
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setCurrentPage(2025, 12);
    (new QVBoxLayout(window.get()))->addWidget(calendar);
    window->show();
    return window;
}

const QCalendarWidget& calendarOf(const QWidget& window)
{
    return *window.findChild<QCalendarWidget*>();
}

QFileDialog* openDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// The date the open folder dialog shows for the sub-folder `name`, once its listing arrived.
QString dialogDate(const QString& name)
{
    QFileDialog* dialog = openDialog();
    if (!dialog)
        return QStringLiteral("(no dialog)");
    auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!view)
        return QStringLiteral("(no list)");
    QString date;
    waitFor([&] {
        const QAbstractItemModel* model = view->model();
        for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
            if (model->index(row, 0, view->rootIndex()).data().toString() == name) {
                date = model->index(row, 3, view->rootIndex()).data().toString();
                return !date.isEmpty();
            }
        }
        return false;
    });
    return date;
}

// A folder with one sub-folder whose time is kModified.
QString folderFixture(const TempHome& home)
{
    const QString folder = home.path() + QStringLiteral("/pick");
    QDir().mkpath(folder + QStringLiteral("/logs"));
    const timespec times[2] = {{time_t(kModified.toSecsSinceEpoch()), 0}, {time_t(kModified.toSecsSinceEpoch()), 0}};
    ::utimensat(AT_FDCWD, QFile::encodeName(folder + QStringLiteral("/logs")).constData(), times, 0);
    return folder;
}

class InterfaceLocaleTest : public ::testing::Test {
protected:
    InterfaceLocaleTest() { harness.make(); }
    ~InterfaceLocaleTest() override
    {
        if (QFileDialog* dialog = openDialog())
            delete dialog;
    }

    std::unique_ptr<MorrowdialApp> make()
    {
        return std::make_unique<MorrowdialApp>(*harness.store, monitor, [](QWidget* parent) { return new QWidget(parent); },
                                               MorrowdialAppOptions{.startScreenTime = [] {}});
    }

    StoreHarness harness;
    QuickStatusMonitor monitor{QuickStatusSources{}};
};

} // namespace

// Runs only in the child processes of the test below, whose desktop locale (LANG) that test
// chose: the program starts in the stored language and prints what the standard controls show.
TEST_F(InterfaceLocaleTest, DISABLED_ReportWhatTheControlsShow)
{
    UserDefaults::standard().setString(SettingsKeys::appLanguage, qEnvironmentVariable(kProbeLanguage));
    const std::unique_ptr<QWidget> before = calendarWindow();
    auto app = make();
    const std::unique_ptr<QWidget> after = calendarWindow();
    FileDialogFolderPicker picker(std::nullopt);
    picker.pick(FolderPickerRequest{QStringLiteral("t"), {}, QStringLiteral("p"), folderFixture(harness.home)},
                [](const FolderPickerResult&) {});
    const CalendarText opened = calendarText(calendarOf(*before));
    const CalendarText made = calendarText(calendarOf(*after));
    std::printf("probe-month\t%s\nprobe-days\t%s\nprobe-new-month\t%s\nprobe-date\t%s\n", qPrintable(opened.month),
                qPrintable(opened.days.join(QLatin1Char(','))), qPrintable(made.month), qPrintable(dialogDate(QStringLiteral("logs"))));
    std::fflush(stdout);
}

TEST(InterfaceLocale, ChosenLanguageOverTheDesktopLocale)
{
    const struct {
        const char* chosen;
        const char* desktop;
        QLocale expected;
    } cases[] = {
        {"zh-Hans", "en_US.UTF-8", QLocale(QLocale::Chinese, QLocale::China)},
        {"en", "zh_CN.UTF-8", QLocale(QLocale::English, QLocale::UnitedStates)},
        {"zh-Hans", "de_DE.UTF-8", QLocale(QLocale::Chinese, QLocale::China)},
        {"system", "zh_CN.UTF-8", QLocale(QLocale::Chinese, QLocale::China)},
        {"system", "de_DE.UTF-8", QLocale(QLocale::German, QLocale::Germany)},
        {"fr", "en_US.UTF-8", QLocale(QLocale::English, QLocale::UnitedStates)}, // an unknown text follows the desktop
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.chosen) + " on a " + c.desktop + " desktop");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"LC_ALL", "LC_TIME", "LC_MESSAGES", "LANGUAGE"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("LANG"), QString::fromLatin1(c.desktop));
        env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
        env.insert(QString::fromLatin1(kProbeLanguage), QString::fromLatin1(c.chosen));
        QProcess probe;
        probe.setProcessEnvironment(env);
        probe.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=InterfaceLocaleTest.DISABLED_ReportWhatTheControlsShow"),
                     QStringLiteral("--gtest_also_run_disabled_tests")});
        ASSERT_TRUE(probe.waitForFinished(90'000));
        ASSERT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
        QHash<QString, QString> shown;
        for (const QByteArray& line : probe.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> parts = line.split('\t');
            if (parts.size() == 2 && parts[0].startsWith("probe-"))
                shown.insert(QString::fromUtf8(parts[0]), QString::fromUtf8(parts[1]));
        }
        const QString month = c.expected.standaloneMonthName(12);
        EXPECT_EQ(shown.value(QStringLiteral("probe-month")), month) << "a window open before the program started";
        EXPECT_EQ(shown.value(QStringLiteral("probe-new-month")), month) << "a window made afterwards";
        EXPECT_TRUE(shown.value(QStringLiteral("probe-days")).split(QLatin1Char(',')).contains(c.expected.dayName(7, QLocale::ShortFormat)))
            << shown.value(QStringLiteral("probe-days")).toStdString();
        EXPECT_EQ(shown.value(QStringLiteral("probe-date")), KitFolderDialog::listingDate(c.expected, kModified));
    }
}

// A change of language reaches the windows already open and the ones made later.
TEST_F(InterfaceLocaleTest, EveryChangeReachesTheOpenWindows)
{
    UserDefaults::standard().setString(SettingsKeys::appLanguage, QStringLiteral("zh-Hans"));
    auto app = make();
    const std::unique_ptr<QWidget> window = calendarWindow();
    EXPECT_EQ(calendarText(calendarOf(*window)).month, QStringLiteral("十二月"));

    UserDefaults::standard().setString(SettingsKeys::appLanguage, QStringLiteral("en"));
    EXPECT_EQ(calendarText(calendarOf(*window)).month, QStringLiteral("December"));
    EXPECT_TRUE(calendarText(calendarOf(*window)).days.contains(QStringLiteral("Sun")));
    const std::unique_ptr<QWidget> later = calendarWindow();
    EXPECT_EQ(calendarText(calendarOf(*later)).month, QStringLiteral("December"));

    UserDefaults::standard().setString(SettingsKeys::appLanguage, QStringLiteral("zh-Hans"));
    EXPECT_EQ(calendarText(calendarOf(*window)).month, QStringLiteral("十二月"));
    EXPECT_TRUE(calendarText(calendarOf(*window)).days.contains(QStringLiteral("周日")));

    // The folder dialog's dates follow a change while it is open.
    FileDialogFolderPicker picker(std::nullopt);
    picker.pick(FolderPickerRequest{QStringLiteral("t"), {}, QStringLiteral("p"), folderFixture(harness.home)},
                [](const FolderPickerResult&) {});
    const QDateTime local = kModified.toLocalTime();
    EXPECT_EQ(dialogDate(QStringLiteral("logs")), KitFolderDialog::listingDate(QLocale(QLocale::Chinese, QLocale::China), local));
    UserDefaults::standard().setString(SettingsKeys::appLanguage, QStringLiteral("en"));
    EXPECT_EQ(dialogDate(QStringLiteral("logs")), KitFolderDialog::listingDate(QLocale(QLocale::English, QLocale::UnitedStates), local));
}

// The default locale, which every thread's formatting may read, is the chosen language's from the
// start and is never changed while the program runs: a later change of language goes to the
// windows only.
TEST_F(InterfaceLocaleTest, TheDefaultLocaleIsSetAtStartOnly)
{
    const QLocale before;
    const struct {
        const char* atStart;
        QLocale::Language language;
        const char* later;
        QLocale::Language laterLanguage;
    } cases[] = {
        {"zh-Hans", QLocale::Chinese, "en", QLocale::English},
        {"en", QLocale::English, "zh-Hans", QLocale::Chinese},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.atStart);
        UserDefaults::standard().setString(SettingsKeys::appLanguage, QString::fromLatin1(c.atStart));
        InterfaceLocale::setDefaultAtStart(UserDefaults::standard());
        EXPECT_EQ(QLocale().language(), c.language);
        auto app = make();
        UserDefaults::standard().setString(SettingsKeys::appLanguage, QString::fromLatin1(c.later));
        EXPECT_EQ(QLocale().language(), c.language);
        const std::unique_ptr<QWidget> window = calendarWindow();
        EXPECT_EQ(window->locale().language(), c.laterLanguage) << "a window made after the change";
        // A folder dialog opened after the change is sized for the dates it then shows in full.
        FileDialogFolderPicker picker(std::nullopt);
        picker.pick(FolderPickerRequest{QStringLiteral("t"), {}, QStringLiteral("p"), folderFixture(harness.home)},
                    [](const FolderPickerResult&) {});
        const QString date = dialogDate(QStringLiteral("logs"));
        ASSERT_NE(openDialog(), nullptr);
        EXPECT_EQ(date, KitFolderDialog::listingDate(window->locale(), kModified.toLocalTime()));
        const auto* list = openDialog()->findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_NE(list, nullptr);
        EXPECT_GE(list->header()->sectionSize(3), QFontMetrics(openDialog()->font()).horizontalAdvance(date) + 8) << date.toStdString();
        delete openDialog();
        app.reset();
        EXPECT_EQ(QLocale().language(), c.language) << "the program object leaves the default alone";
    }
    QLocale::setDefault(before);
}
