#include "AgentUsage/AgentAuthorizationCoordinator.h"
#include "FolderHome.h"
#include "UI/FileDialogFolderPicker.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

using P = AgentLogProvider;

namespace {

QList<QFileDialog*> openDialogs()
{
    QList<QFileDialog*> dialogs;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible())
            dialogs.append(dialog);
    }
    return dialogs;
}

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
    FileDialogFolderPicker picker;
    const FolderPickerRequest request{QStringLiteral("连接 Codex"), QStringLiteral("已为你定位到 ~/.codex。"),
                                      QStringLiteral("连接这个目录"), start};
    int answers = 0;
    std::optional<QString> chosen;
    picker.pick(request, [&](std::optional<QString> folder) {
        ++answers;
        chosen = std::move(folder);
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
    EXPECT_EQ(chosen, start);
    EXPECT_TRUE(openDialogs().isEmpty());
}

TEST(FileDialogFolderPicker, RejectedOrDestroyedDialogAnswersNothingChosen)
{
    FolderHome home;
    FileDialogFolderPicker picker;
    for (bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "rejected");
        int answers = 0;
        std::optional<QString> chosen = QStringLiteral("unset");
        picker.pick(FolderPickerRequest{QStringLiteral("t"), {}, QStringLiteral("p"), home.home()},
                    [&](std::optional<QString> folder) {
                        ++answers;
                        chosen = std::move(folder);
                    });
        ASSERT_EQ(openDialogs().size(), 1);
        if (destroy)
            delete openDialogs().first();
        else
            openDialogs().first()->reject();
        flushDeletes();
        EXPECT_EQ(answers, 1);
        EXPECT_EQ(chosen, std::nullopt);
    }
}

TEST(FileDialogFolderPicker, CoordinatorFlowRunsThroughTheDialog)
{
    FolderHome home;
    const QString codex = home.makeCodex();
    AgentLogAccessManager manager(nullptr, home.home());
    manager.setFolderPicker(std::make_shared<FileDialogFolderPicker>());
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
    manager.setFolderPicker(std::make_shared<FileDialogFolderPicker>());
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
