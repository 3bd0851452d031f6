#include "UI/FileDialogFolderPicker.h"

#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>

#include <memory>

void FileDialogFolderPicker::pick(const FolderPickerRequest& request, Completion done)
{
    // No parent: the dialog outlives the page that asked for it, and its answer still completes
    // the request.
    auto* dialog = new QFileDialog(nullptr, request.title, request.startFolder);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::ShowDirsOnly | QFileDialog::ReadOnly
                       | QFileDialog::DontResolveSymlinks);
    dialog->setFilter(QDir::AllDirs | QDir::Hidden | QDir::NoDotAndDotDot);
    dialog->setLabelText(QFileDialog::Accept, request.prompt);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout()); grid && !request.message.isEmpty()) {
        auto* message = new QLabel(request.message, dialog);
        message->setObjectName(QStringLiteral("folderPickerMessage"));
        message->setWordWrap(true);
        grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
    }

    // One answer, whichever comes first: the dialog's result, or its destruction without one
    // (the application quitting with the dialog open).
    auto answer = std::make_shared<Completion>(std::move(done));
    auto reply = [answer](std::optional<QString> chosen) {
        if (Completion callback = std::exchange(*answer, nullptr))
            callback(std::move(chosen));
    };
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, reply](int result) {
        const QStringList files = dialog->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty() && !files.constFirst().isEmpty())
            reply(files.constFirst());
        else
            reply(std::nullopt);
    });
    QObject::connect(dialog, &QObject::destroyed, [reply] { reply(std::nullopt); });

    dialog->open();
    dialog->raise();
    dialog->activateWindow();
}
