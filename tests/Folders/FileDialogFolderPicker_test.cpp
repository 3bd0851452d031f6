#include "AgentUsage/AgentAuthorizationCoordinator.h"
#include "FolderDialogs.h"
#include "FolderHome.h"
#include "UI/FileDialogFolderPicker.h"
#include "support/WaitFor.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QHash>
#include <QHeaderView>
#include <QListView>
#include <QTreeView>
#include <QWindow>
#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

using P = AgentLogProvider;

namespace {

// What the user does: goes to the folder and presses the confirm button.
void chooseFolder(QFileDialog* dialog, const QString& folder)
{
    dialog->setDirectory(folder);
    QMetaObject::invokeMethod(dialog, "accept");
}

void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

} // namespace

TEST(FileDialogFolderPicker, OpensAFolderOnlyDialogWithoutBlockingAndAnswersOnce)
{
    FolderHome home;
    const QString start = home.makeCodex();
    FileDialogFolderPicker picker(std::nullopt);
    const FolderPickerRequest request{QStringLiteral("连接 Codex"), QStringLiteral("已为你定位到 ~/.codex。"),
                                      QStringLiteral("连接这个目录"), start};
    int answers = 0;
    std::optional<FolderPickerResult> chosen;
    picker.pick(request, [&](FolderPickerResult result) {
        ++answers;
        chosen = std::move(result);
    });

    // pick() returned with the dialog still open: nothing waited for the user.
    const QList<QFileDialog*> dialogs = openDialogs();
    ASSERT_EQ(dialogs.size(), 1);
    QFileDialog* dialog = dialogs.first();
    EXPECT_EQ(answers, 0);
    EXPECT_EQ(dialog->windowTitle(), request.title);
    EXPECT_EQ(QDir::cleanPath(dialog->directory().absolutePath()), start);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(dialog->testOption(QFileDialog::ShowDirsOnly));
    EXPECT_TRUE(dialog->testOption(QFileDialog::ReadOnly));
    EXPECT_TRUE(dialog->filter().testFlag(QDir::Hidden));
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), request.prompt);
    auto* message = dialog->findChild<QLabel*>(QStringLiteral("folderPickerMessage"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), request.message);

    chooseFolder(dialog, start);
    flushDeletes();
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(chosen, FolderPickerResult::chosen(start));
    EXPECT_TRUE(openDialogs().isEmpty());
}

TEST(FileDialogFolderPicker, RejectedOrDestroyedDialogAnswersNothingChosen)
{
    FolderHome home;
    FileDialogFolderPicker picker(std::nullopt);
    for (bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "rejected");
        int answers = 0;
        std::optional<FolderPickerResult> chosen;
        picker.pick(FolderPickerRequest{QStringLiteral("t"), {}, QStringLiteral("p"), home.home()},
                    [&](FolderPickerResult result) {
                        ++answers;
                        chosen = std::move(result);
                    });
        ASSERT_EQ(openDialogs().size(), 1);
        if (destroy)
            delete openDialogs().first();
        else
            openDialogs().first()->reject();
        flushDeletes();
        EXPECT_EQ(answers, 1);
        EXPECT_EQ(chosen, FolderPickerResult::cancelled());
    }
}

// The dialog belongs to no page, yet stays in front of the window that asked: one click on that
// window must not bury it. It blocks nothing, so the asking window's own controls (a tour's close
// button) still work, and it lives on when that window goes.
TEST(FileDialogFolderPicker, StaysInFrontOfTheAskingWindowWithoutBlockingIt)
{
    FolderHome home;
    auto* asking = new QWidget;
    asking->show();
    ASSERT_NE(asking->windowHandle(), nullptr);
    FileDialogFolderPicker picker(std::nullopt);
    FolderPickerRequest request{QStringLiteral("t"), {}, QStringLiteral("p"), home.home()};
    request.askingWindow = asking->windowHandle();
    int answers = 0;
    std::optional<FolderPickerResult> chosen;
    const FolderPicker::Cancel cancel = picker.pick(request, [&](FolderPickerResult result) {
        ++answers;
        chosen = std::move(result);
    });

    ASSERT_EQ(openDialogs().size(), 1);
    QFileDialog* dialog = openDialogs().first();
    EXPECT_EQ(dialog->parentWidget(), nullptr);
    ASSERT_NE(dialog->windowHandle(), nullptr);
    EXPECT_EQ(dialog->windowHandle()->transientParent(), asking->windowHandle());
    EXPECT_EQ(dialog->windowHandle()->modality(), Qt::NonModal);
    EXPECT_FALSE(QGuiApplication::modalWindow());

    delete asking;
    ASSERT_EQ(openDialogs().size(), 1) << "the dialog outlives the window that asked";

    // The asker may close it (a tour ended while it was open): nothing is chosen.
    cancel();
    flushDeletes();
    EXPECT_TRUE(openDialogs().isEmpty());
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(chosen, FolderPickerResult::cancelled());
    cancel();
    EXPECT_EQ(answers, 1);
}

// The side bar's places and the dates of the listing are shown in full, not cut short.
TEST(FileDialogFolderPicker, PlacesAndDatesAreNotElided)
{
    for (const char* language : {"zh-Hans", "en"}) {
        SCOPED_TRACE(language);
        FolderHome home(QString::fromLatin1(language));
        home.mkdir(QStringLiteral("logs"));
        // The side bar names the home folder by its name, which may be long.
        const QString longHome = home.mkdir(QStringLiteral("christopher.alexander-montgomery"));
        ScopedEnv homeVariable("HOME", QFile::encodeName(longHome));
        FileDialogFolderPicker picker(std::nullopt);
        picker.pick(FolderPickerRequest{QStringLiteral("t"), {}, QStringLiteral("p"), home.home()}, [](const FolderPickerResult&) {});
        ASSERT_EQ(openDialogs().size(), 1);
        QFileDialog* dialog = openDialogs().first();
        const QFontMetrics metrics(dialog->font());

        auto* sidebar = dialog->findChild<QListView*>(QStringLiteral("sidebar"));
        ASSERT_NE(sidebar, nullptr);
        for (int row = 0; row < sidebar->model()->rowCount(); ++row) {
            const QModelIndex place = sidebar->model()->index(row, 0);
            const QString text = place.data().toString();
            EXPECT_GE(sidebar->viewport()->width(), metrics.horizontalAdvance(text) + sidebar->iconSize().width() + 8)
                << text.toStdString();
        }

        auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_NE(list, nullptr);
        const QString date = listedText(dialog, QStringLiteral("logs"), 3);
        ASSERT_FALSE(date.isEmpty());
        EXPECT_GE(list->header()->sectionSize(3), metrics.horizontalAdvance(date) + 8) << date.toStdString();
        delete dialog;
    }
}

TEST(FileDialogFolderPicker, CoordinatorFlowRunsThroughTheDialog)
{
    FolderHome home;
    const QString codex = home.makeCodex();
    AgentLogAccessManager manager(nullptr, home.home());
    manager.setFolderPicker(std::make_shared<FileDialogFolderPicker>(std::nullopt));
    AgentAuthorizationCoordinator coordinator(manager);
    std::optional<bool> result;
    coordinator.connect(P::codex, [&](bool ok) { result = ok; });

    ASSERT_EQ(openDialogs().size(), 1);
    EXPECT_TRUE(coordinator.isConnecting());
    EXPECT_EQ(QDir::cleanPath(openDialogs().first()->directory().absolutePath()), codex);
    chooseFolder(openDialogs().first(), codex);
    flushDeletes();

    EXPECT_EQ(result, true);
    ASSERT_TRUE(coordinator.feedback().has_value());
    EXPECT_EQ(coordinator.feedback()->kind, AgentAuthorizationFeedbackKind::success);
    EXPECT_EQ(manager.location(P::codex), (AgentLogLocation{codex, codex + QStringLiteral("/sessions")}));
}

TEST(FileDialogFolderPicker, PageClosedWhileTheDialogIsOpenLeavesTheDialogWorking)
{
    FolderHome home;
    const QString claude = home.mkdir(QStringLiteral(".claude/projects"));
    AgentLogAccessManager manager(nullptr, home.home());
    manager.setFolderPicker(std::make_shared<FileDialogFolderPicker>(std::nullopt));
    auto* page = new QWidget;
    auto* coordinator = new AgentAuthorizationCoordinator(manager, page);
    bool reported = false;
    coordinator->connectInSequence({P::claude, P::codex}, [&](bool) { reported = true; });
    ASSERT_EQ(openDialogs().size(), 1);

    delete page;
    ASSERT_EQ(openDialogs().size(), 1) << "the dialog does not belong to the page";
    chooseFolder(openDialogs().first(), QFileInfo(claude).path());
    flushDeletes();

    EXPECT_FALSE(reported);
    EXPECT_TRUE(openDialogs().isEmpty()) << "no further dialog for a flow whose page is gone";
    EXPECT_TRUE(manager.location(P::claude).has_value());
}
