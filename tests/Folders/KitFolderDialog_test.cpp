#include "AgentUsage/AgentLogAccessManager.h"
#include "Core/SettingsKeys.h"
#include "FolderDialogs.h"
#include "FolderHome.h"
#include "UI/ApplicationStyle.h"
#include "UI/Appearance.h"
#include "UI/FileDialogFolderPicker.h"
#include "UI/KitFolderDialog.h"
#include "UI/OnePalette.h"
#include "Core/Color.h"
#include "UI/AppearanceColors.h"
#include "support/TabWalk.h"
#include "support/WaitFor.h"
#include "support/WidgetChecks.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTest>
#include <QLineEdit>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QSizeGrip>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

#include <cstdlib>

#include <sys/time.h>

using P = AgentLogProvider;

namespace {

// The file-system model's date column, the list's second shown.
constexpr int kDateColumn = 3;

QString fieldText(QFileDialog* dialog)
{
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    return field ? field->text() : QStringLiteral("<no field>");
}

// The colours an icon is drawn in: every pixel that is mostly opaque.
QSet<QRgb> inkOf(const QIcon& icon, int size = 32)
{
    QSet<QRgb> colours;
    const QImage image = icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) > 200)
                colours.insert(pixel | 0xFF000000u);
        }
    }
    return colours;
}

bool near(QRgb a, const QColor& b, int tolerance = 12)
{
    return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance
        && std::abs(qBlue(a) - b.blue()) <= tolerance;
}

// Every strong pixel of the icon is in `colour`: a symbol of the kit in its tint, not an icon of
// the desktop's theme (several colours, or none at all).
::testing::AssertionResult drawnIn(const QIcon& icon, const QColor& colour)
{
    const QSet<QRgb> ink = inkOf(icon);
    if (ink.isEmpty())
        return ::testing::AssertionFailure() << "the icon draws nothing";
    for (QRgb pixel : ink) {
        if (!near(pixel, colour))
            return ::testing::AssertionFailure() << "a pixel " << QColor(pixel).name().toStdString() << " is not "
                                                 << colour.name().toStdString();
    }
    return ::testing::AssertionSuccess();
}

void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// The program's own dialog, opened by `picker` in `folder` and active, with the computer and
// `home` as the places of its side list; its answer goes to `answer`.
QFileDialog* openActiveDialog(FileDialogFolderPicker& picker, const QString& folder, const QString& home,
                              std::optional<FolderPickerResult>& answer)
{
    picker.pick(FolderPickerRequest{QStringLiteral("t"), {}, QStringLiteral("p"), folder},
                [&answer](FolderPickerResult result) { answer = std::move(result); });
    QFileDialog* dialog = openDialog();
    if (!dialog)
        return nullptr;
    dialog->activateWindow();
    if (!QTest::qWaitForWindowActive(dialog))
        return nullptr;
    dialog->setSidebarUrls({QUrl(QStringLiteral("file:")), QUrl::fromLocalFile(home)});
    return dialog;
}

// A click on the side list's place in `row`.
void clickPlace(QListView* sidebar, int row)
{
    const QRect place = sidebar->visualRect(sidebar->model()->index(row, 0));
    QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {}, place.center());
}

} // namespace

// What the user reads in the field is the folder the message says was opened; going elsewhere
// moves it along, and the confirm button takes what it says.
TEST(KitFolderDialog, TheDialogOpenedForAnAgentShowsThatAgentsFolderInItsField)
{
    const struct {
        P provider;
        QString folder;
        QString inside;
    } cases[] = {
        {P::codex, QStringLiteral(".codex"), QStringLiteral("sessions")},
        {P::claude, QStringLiteral(".claude"), QStringLiteral("projects")},
        {P::opencode, QStringLiteral(".local/share/opencode"), QStringLiteral("storage")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.provider.rawValue().toStdString());
        FolderHome home;
        const QString folder = home.mkdir(c.folder);
        const QString inside = home.mkdir(c.folder + QLatin1Char('/') + c.inside);
        AgentLogAccessManager manager(nullptr, home.home());
        manager.setFolderPicker(std::make_shared<FileDialogFolderPicker>(std::nullopt));
        int answers = 0;
        manager.requestAccess(c.provider, std::nullopt, nullptr, [&](std::optional<AgentLogAccessError>) { ++answers; });

        QFileDialog* dialog = openDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(fieldText(dialog), folder);

        // Into a folder inside it, and back up: the field follows.
        dialog->setDirectory(inside);
        EXPECT_TRUE(waitFor([&] { return fieldText(dialog) == inside; })) << fieldText(dialog).toStdString();
        dialog->setDirectory(folder);
        EXPECT_TRUE(waitFor([&] { return fieldText(dialog) == folder; })) << fieldText(dialog).toStdString();
        dialog->reject();
        flushDeletes();
        EXPECT_EQ(answers, 1);
    }
}

TEST(KitFolderDialog, WhatTheFieldSaysIsWhatIsChosen)
{
    FolderHome home;
    const QString codex = home.makeCodex();
    FileDialogFolderPicker picker(std::nullopt);
    std::optional<FolderPickerResult> chosen;
    picker.pick(FolderPickerRequest{QStringLiteral("t"), {}, QStringLiteral("p"), codex},
                [&](FolderPickerResult result) { chosen = std::move(result); });
    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(fieldText(dialog), codex);
    QMetaObject::invokeMethod(dialog, "accept");
    flushDeletes();
    EXPECT_EQ(chosen, FolderPickerResult::chosen(codex));
}

// The dialog is the kit's in both appearances and languages: the kit's symbols for its buttons
// and the folders it lists, no desktop icon on its buttons, no type row, rounded frames.
TEST(KitFolderDialog, TheDialogIsDrawnInTheKit)
{
    ApplicationStyle::install();
    for (Appearance appearance : {Appearance::Light, Appearance::Dark}) {
        for (const char* language : {"zh-Hans", "en"}) {
            const bool dark = appearance == Appearance::Dark;
            SCOPED_TRACE(std::string(dark ? "dark " : "light ") + language);
            FolderHome home(QString::fromLatin1(language));
            UserDefaults::standard().setString(SettingsKeys::appTheme, QLatin1String(dark ? "dark" : "light"));
            ASSERT_EQ(AppearanceManager::shared().current(), appearance);
            const QString codex = home.makeCodex();
            FileDialogFolderPicker picker(std::nullopt);
            picker.pick(FolderPickerRequest{QStringLiteral("t"), QStringLiteral("m"), QStringLiteral("p"), codex},
                        [](const FolderPickerResult&) {});
            QFileDialog* dialog = openDialog();
            ASSERT_NE(dialog, nullptr);

            for (const char* name : {"fileTypeLabel", "fileTypeCombo"}) {
                auto* widget = dialog->findChild<QWidget*>(QLatin1String(name));
                EXPECT_TRUE(!widget || !widget->isVisible()) << name;
            }

            auto* box = dialog->findChild<QDialogButtonBox*>();
            ASSERT_NE(box, nullptr);
            ASSERT_FALSE(box->buttons().isEmpty());
            for (QAbstractButton* button : box->buttons())
                EXPECT_TRUE(button->icon().isNull()) << button->text().toStdString();

            const QColor ink = OnePalette::text().resolve(appearance);
            int toolButtons = 0;
            for (QToolButton* button : dialog->findChildren<QToolButton*>()) {
                if (!button->isVisibleTo(dialog) || button->icon().isNull())
                    continue;
                ++toolButtons;
                EXPECT_TRUE(drawnIn(button->icon(), ink)) << button->objectName().toStdString();
            }
            EXPECT_GE(toolButtons, 3) << "back, forward and up";

            // The folder listed, and the places beside the list.
            auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
            ASSERT_NE(list, nullptr);
            const QModelIndex sessions = listedRow(dialog, QStringLiteral("sessions"));
            ASSERT_TRUE(sessions.isValid());
            EXPECT_TRUE(drawnIn(sessions.data(Qt::DecorationRole).value<QIcon>(), OnePalette::blue()));
            auto* sidebar = dialog->findChild<QListView*>(QStringLiteral("sidebar"));
            ASSERT_NE(sidebar, nullptr);
            ASSERT_GT(sidebar->model()->rowCount(), 0);
            for (int row = 0; row < sidebar->model()->rowCount(); ++row) {
                const QModelIndex place = sidebar->model()->index(row, 0);
                EXPECT_TRUE(drawnIn(place.data(Qt::DecorationRole).value<QIcon>(), OnePalette::blue()))
                    << place.data().toString().toStdString();
            }

            // Outside a rounded frame's corner lies the window behind it; a square frame's corner
            // is its own border.
            const QColor window = dialog->palette().color(QPalette::Window);
            const QImage picture = dialog->grab().toImage();
            for (QWidget* framed : {static_cast<QWidget*>(list), static_cast<QWidget*>(sidebar),
                                    dialog->findChild<QWidget*>(QStringLiteral("fileNameEdit"))}) {
                ASSERT_NE(framed, nullptr);
                const QPoint corner = framed->mapTo(dialog, QPoint(0, 0)) * picture.devicePixelRatio();
                EXPECT_TRUE(near(picture.pixel(corner), window, 6))
                    << framed->objectName().toStdString() << " " << QColor(picture.pixel(corner)).name().toStdString()
                    << " on " << window.name().toStdString();
            }
            delete dialog;
        }
    }
}

// Dates are written as the program writes them in each language, the month by name: never the
// numbers-only short form whose order differs between countries.
TEST(KitFolderDialog, DatesAreWrittenInTheInterfaceLanguage)
{
    const struct {
        const char* language;
        QString date;
    } cases[] = {
        {"zh-Hans", QStringLiteral("2026年3月4日 05:06")},
        {"en", QStringLiteral("Mar 4, 2026 5:06 AM")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        FolderHome home(QString::fromLatin1(c.language));
        const QString logs = home.mkdir(QStringLiteral("logs"));
        const QDateTime at(QDate(2026, 3, 4), QTime(5, 6));
        const timeval times[2] = {{time_t(at.toSecsSinceEpoch()), 0}, {time_t(at.toSecsSinceEpoch()), 0}};
        ASSERT_EQ(::utimes(QFile::encodeName(logs).constData(), times), 0);
        FileDialogFolderPicker picker(std::nullopt);
        picker.pick(FolderPickerRequest{QStringLiteral("t"), {}, QStringLiteral("p"), home.home()}, [](const FolderPickerResult&) {});
        QFileDialog* dialog = openDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(listedText(dialog, QStringLiteral("logs"), 3), c.date);
        delete dialog;
    }
}

// The dialog shows only what tells one folder from another, marks its chosen place as the kit's
// lists mark theirs, and leaves the path in its field unselected, so that a key typed first does
// not wipe it. It showed a Size column empty on every row and a Type column saying "Folder" on
// every row, filled its chosen place with the solid accent, and opened with the path selected.
TEST(KitFolderDialog, ItShowsColumnsThatSaySomethingMarksItsPlaceSoftlyAndSelectsNoPath)
{
    ApplicationStyle::install();
    for (Appearance appearance : {Appearance::Light, Appearance::Dark}) {
        const bool dark = appearance == Appearance::Dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        FolderHome home;
        UserDefaults::standard().setString(SettingsKeys::appTheme, QLatin1String(dark ? "dark" : "light"));
        ASSERT_EQ(AppearanceManager::shared().current(), appearance);
        const QString codex = home.makeCodex();
        QFileDialog* dialog = KitFolderDialog::make(FolderPickerRequest{QStringLiteral("t"), {}, QStringLiteral("p"), codex});
        dialog->show();
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
        QCoreApplication::processEvents();

        // The path, and none of it selected.
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->text(), codex);
        EXPECT_EQ(field->selectedText(), QString()) << field->selectedText().toStdString();

        // The name and the date; no size, no type.
        auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(listedRow(dialog, QStringLiteral("sessions")).isValid());
        QStringList shown;
        for (int column = 0; column < list->header()->count(); ++column) {
            if (!list->header()->isSectionHidden(column))
                shown.append(list->model()->headerData(column, Qt::Horizontal).toString());
        }
        const QStringList expected{list->model()->headerData(0, Qt::Horizontal).toString(),
                                   list->model()->headerData(3, Qt::Horizontal).toString()};
        EXPECT_EQ(shown, expected) << shown.join(QStringLiteral(" | ")).toStdString();

        // In a place of the side list, that place is the chosen one. (The places a dialog of an
        // earlier test kept are another home's.)
        dialog->setSidebarUrls({QUrl(QStringLiteral("file:")), QUrl::fromLocalFile(home.home())});
        dialog->setDirectory(home.home());
        auto* sidebar = dialog->findChild<QListView*>(QStringLiteral("sidebar"));
        ASSERT_NE(sidebar, nullptr);
        ASSERT_TRUE(waitFor([&] { return sidebar->selectionModel()->hasSelection(); }));
        const QModelIndex chosen = sidebar->selectionModel()->selectedIndexes().constFirst();
        const QRect row = sidebar->visualRect(chosen);
        const QImage picture = sidebar->viewport()->grab().toImage();
        // Right of the place's name, inside the row.
        const QPoint inside = QPoint(row.right() - 6, row.center().y()) * picture.devicePixelRatio();
        const QColor card = OnePalette::card().resolve(appearance);
        const QColor soft = Color::composite(AppearanceColors::withOpacity(OnePalette::blue(), dark ? 0.22 : 0.14), card);
        EXPECT_TRUE(near(picture.pixel(inside), soft, 6))
            << QColor(picture.pixel(inside)).name().toStdString() << ", not the soft field " << soft.name().toStdString();
        delete dialog;
    }
    UserDefaults::standard().setString(SettingsKeys::appTheme, QStringLiteral("light"));
}

// Each place of the side list shows in the field the folder the confirm button would take, and
// the button takes only a folder. The computer's place is no folder but the list of the drives:
// it showed the folder the program was started from in the field, and confirmed it.
TEST(KitFolderDialog, EachPlaceShowsWhatTheButtonTakesAndTheComputerPlaceOffersNone)
{
    const QString startedIn = QDir::currentPath();
    enum class Place { agentFolder, home, computer, upFromTheRoot };
    const struct {
        const char* name;
        Place place;
        bool confirms;
    } cases[] = {
        {"the agent's folder, as it opens", Place::agentFolder, true},
        {"home", Place::home, true},
        {"the computer", Place::computer, false},
        {"up from the root", Place::upFromTheRoot, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FolderHome home;
        const QString codex = home.makeCodex();
        FileDialogFolderPicker picker(std::nullopt);
        std::optional<FolderPickerResult> answer;
        QFileDialog* dialog = openActiveDialog(picker, codex, home.home(), answer);
        ASSERT_NE(dialog, nullptr);
        auto* sidebar = dialog->findChild<QListView*>(QStringLiteral("sidebar"));
        ASSERT_NE(sidebar, nullptr);
        QString expected;
        switch (c.place) {
        case Place::agentFolder:
            expected = codex;
            break;
        case Place::home:
            clickPlace(sidebar, 1);
            expected = home.home();
            break;
        case Place::computer:
            clickPlace(sidebar, 0);
            break;
        case Place::upFromTheRoot:
            dialog->setDirectory(QStringLiteral("/"));
            ASSERT_TRUE(waitFor([&] { return fieldText(dialog) == QStringLiteral("/"); })) << fieldText(dialog).toStdString();
            QTest::mouseClick(dialog->findChild<QToolButton*>(QStringLiteral("toParentButton")), Qt::LeftButton);
            break;
        }
        // The list shows the place, and the field follows once the dialog has handled the move.
        auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_TRUE(waitFor([&] { return list->rootIndex().data(QFileSystemModel::FilePathRole).toString() == expected; }))
            << list->rootIndex().data(QFileSystemModel::FilePathRole).toString().toStdString();
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(fieldText(dialog).toStdString(), expected.toStdString()) << "started in " << startedIn.toStdString();

        auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        ASSERT_NE(box, nullptr);
        QPushButton* confirm = box->button(QDialogButtonBox::Open);
        ASSERT_NE(confirm, nullptr);
        EXPECT_EQ(confirm->isEnabled(), c.confirms);
        // Return in the field, as a person who sees no button to press would try.
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        field->setFocus(Qt::OtherFocusReason);
        const QPointer<QFileDialog> open(dialog);
        // A message the key would open (about a folder not found) is noted and closed as soon as
        // it waits for an answer.
        QString message;
        QTimer::singleShot(0, [&message] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                message = modal->findChild<QLabel*>() ? modal->findChild<QLabel*>()->text() : QStringLiteral("?");
                modal->close();
            }
        });
        QTest::keyClick(field, Qt::Key_Return);
        flushDeletes();
        EXPECT_EQ(message.toStdString(), "") << "a message came up";
        if (c.confirms) {
            EXPECT_EQ(answer, FolderPickerResult::chosen(expected));
        } else {
            EXPECT_EQ(answer, std::nullopt);
            EXPECT_TRUE(open && open->isVisible()) << "the dialog closed";
            if (open) {
                open->reject();
                flushDeletes();
                EXPECT_EQ(answer, FolderPickerResult::cancelled());
            }
        }
    }
}

// The last of the stock look goes: no dotted grip on the splitter or in the corner, no sort
// triangle beside Name; the list marks its chosen row on the same soft field as the side list
// (it filled it with the solid accent), and a list reached with Tab has a row for the keyboard
// at once, marked while nothing is chosen (it showed none until an arrow key), without choosing it.
TEST(KitFolderDialog, TheListIsMarkedAsTheSideListAndTheKeyboardFindsARowInIt)
{
    ApplicationStyle::install();
    for (Appearance appearance : {Appearance::Light, Appearance::Dark}) {
        const bool dark = appearance == Appearance::Dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        FolderHome home;
        UserDefaults::standard().setString(SettingsKeys::appTheme, QLatin1String(dark ? "dark" : "light"));
        ASSERT_EQ(AppearanceManager::shared().current(), appearance);
        const QString codex = home.makeCodex();
        home.mkdir(QStringLiteral("alpha"));
        home.mkdir(QStringLiteral("beta"));
        // Opened in the agent's folder, where a row is clicked; then home from the side list.
        FileDialogFolderPicker picker(std::nullopt);
        std::optional<FolderPickerResult> answer;
        QFileDialog* dialog = openActiveDialog(picker, codex, home.home(), answer);
        ASSERT_NE(dialog, nullptr);
        auto* sidebar = dialog->findChild<QListView*>(QStringLiteral("sidebar"));
        auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_NE(sidebar, nullptr);
        ASSERT_NE(list, nullptr);
        const QModelIndex sessions = listedRow(dialog, QStringLiteral("sessions"));
        ASSERT_TRUE(sessions.isValid());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(sessions).center());
        ASSERT_EQ(list->currentIndex().siblingAtColumn(0), sessions);
        clickPlace(sidebar, 1);
        ASSERT_TRUE(waitFor([&] { return sidebar->selectionModel()->hasSelection(); }));
        ASSERT_TRUE(listedRow(dialog, QStringLiteral("beta")).isValid());
        QCoreApplication::processEvents();
        const QColor window = dialog->palette().color(QPalette::Window);
        const QColor card = OnePalette::card().resolve(appearance);

        // No grip in the corner; the window manager's frame resizes the dialog.
        for (const QSizeGrip* grip : dialog->findChildren<QSizeGrip*>())
            EXPECT_FALSE(grip->isVisible()) << "a size grip";

        // Between the side list and the list, the dialog's plain background: no dots.
        {
            auto* splitter = dialog->findChild<QSplitter*>(QStringLiteral("splitter"));
            ASSERT_NE(splitter, nullptr);
            const QImage picture = dialog->grab().toImage();
            const qreal ratio = picture.devicePixelRatio();
            for (int i = 1; i < splitter->count(); ++i) {
                const QSplitterHandle* handle = splitter->handle(i);
                const QRect area(handle->mapTo(dialog, QPoint(0, 0)) * ratio, handle->size() * ratio);
                int marks = 0;
                for (int y = area.top(); y <= area.bottom(); ++y)
                    for (int x = area.left(); x <= area.right(); ++x)
                        marks += colorDistance(picture.pixelColor(x, y), window) > 12;
                EXPECT_EQ(marks, 0) << "pixels of a grip on the splitter's handle " << i;
            }
        }

        // The header's Name: its short word at the start, and nothing in the column's second half,
        // where the triangle stood.
        {
            QHeaderView* header = list->header();
            // On the list's own fill; the header has none.
            const QImage picture = list->grab().toImage();
            const qreal ratio = picture.devicePixelRatio();
            const QPoint origin = header->mapTo(list, QPoint(0, 0));
            const int start = header->sectionViewportPosition(0);
            const int half = start + header->sectionSize(0) / 2;
            const int end = start + header->sectionSize(0) - 2;
            ASSERT_LT(QFontMetrics(header->font()).horizontalAdvance(list->model()->headerData(0, Qt::Horizontal).toString()) + 40,
                      half - start)
                << "the Name column is too narrow to look at";
            // Above the header's bottom line.
            const QRect area = QRect(QPoint(half, 2), QPoint(end, header->height() - 7)).translated(origin);
            const QColor background = pixelAt(picture, area.topRight());
            int marks = 0;
            for (int y = int(area.top() * ratio); y < int(area.bottom() * ratio); ++y)
                for (int x = int(area.left() * ratio); x < int(area.right() * ratio); ++x)
                    marks += colorDistance(picture.pixelColor(x, y), background) > 40;
            EXPECT_EQ(marks, 0) << "a mark beside Name";
            EXPECT_FALSE(header->isSortIndicatorShown());
        }

        // Tab into the list: its first row is the keyboard's, shown, and nothing is chosen.
        const QModelIndex first = list->model()->index(0, 0, list->rootIndex());
        ASSERT_TRUE(first.isValid());
        tabTo(list);
        ASSERT_EQ(QApplication::focusWidget(), list);
        EXPECT_EQ(list->currentIndex().siblingAtColumn(0), first) << list->currentIndex().data().toString().toStdString();
        EXPECT_FALSE(list->selectionModel()->hasSelection());
        EXPECT_EQ(fieldText(dialog), home.home());
        const auto rowArea = [list](const QModelIndex& index) {
            QRect row = list->visualRect(index.siblingAtColumn(0));
            for (int column = 1; column < list->header()->count(); ++column) {
                if (!list->header()->isSectionHidden(column))
                    row = row.united(list->visualRect(index.siblingAtColumn(column)));
            }
            return row;
        };
        const QColor ring = KeyboardFocus::ringColor().resolve(appearance);
        {
            const QImage picture = list->viewport()->grab().toImage();
            const QRect row = rowArea(first);
            const QColor edge = pixelAt(picture, QPoint(row.right(), row.center().y()));
            EXPECT_LE(colorDistance(edge, ring), 60) << "the keyboard's row is not marked: " << edge.name().toStdString();
            const QColor inside = pixelAt(picture, QPoint(row.right() - 6, row.center().y()));
            EXPECT_LE(colorDistance(inside, card), 6) << "the keyboard's row looks chosen: " << inside.name().toStdString();
        }

        // The side list's chosen place, right of its name.
        const QImage sidebarPicture = sidebar->viewport()->grab().toImage();
        const QRect place = sidebar->visualRect(sidebar->selectionModel()->selectedIndexes().constFirst());
        const QColor soft = pixelAt(sidebarPicture, QPoint(place.right() - 6, place.center().y()));
        ASSERT_GT(colorDistance(soft, card), 6) << "no soft field in the side list";

        // An arrow key chooses the next row: on the soft field across the row, names in the text colour.
        QTest::keyClick(list, Qt::Key_Down);
        const QModelIndex second = first.siblingAtRow(1);
        ASSERT_TRUE(list->selectionModel()->isSelected(second));
        QCoreApplication::processEvents();
        const QImage picture = list->viewport()->grab().toImage();
        const QRect row = rowArea(second);
        const int between = list->header()->sectionViewportPosition(kDateColumn);
        for (const QPoint& at : {QPoint(row.right() - 6, row.center().y()), QPoint(between, row.top() + 2),
                                 QPoint(between - 1, row.bottom() - 2)}) {
            const QColor fill = pixelAt(picture, at);
            EXPECT_LE(colorDistance(fill, soft), 6)
                << "at " << at.x() << "," << at.y() << ": " << fill.name().toStdString() << ", not the side list's "
                << soft.name().toStdString();
        }
        const QRect name = list->visualRect(second).intersected(row);
        const QColor ink = strongestPixel(picture, name, soft);
        EXPECT_GE(Color::contrastRatio(ink, soft), 4.5) << ink.name().toStdString() << " on " << soft.name().toStdString();
        EXPECT_LE(colorDistance(ink, OnePalette::text().resolve(appearance)), 60) << ink.name().toStdString();
        dialog->reject();
        flushDeletes();
    }
    UserDefaults::standard().setString(SettingsKeys::appTheme, QStringLiteral("light"));
}
