#include "UI/FileDialogFolderPicker.h"

#include "Core/L10n.h"
#include "Core/UserDefaults.h"
#include "UI/InterfaceLocale.h"

#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QScreen>
#include <QTreeView>
#include <QWindow>

#include <algorithm>
#include <memory>

namespace {

// The file-system model writes its dates in the desktop's locale; the dialog's own locale is the
// interface language's, and so are the dates shown through this model (read anew at each paint,
// so a change of language while the dialog is open reaches them too). The type of a folder is
// written here too: Qt's own tables lack it for some languages (its Chinese one among them), and
// the list would say "Folder" in a Chinese dialog.
class InterfaceColumnsModel final : public QIdentityProxyModel {
public:
    static constexpr int typeColumn = 2;
    static constexpr int dateColumn = 3;

    explicit InterfaceColumnsModel(QWidget* dialog) : QIdentityProxyModel(dialog), m_dialog(dialog) {}

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role == Qt::DisplayRole && (index.column() == dateColumn || index.column() == typeColumn)) {
            if (const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel())) {
                const QModelIndex source = mapToSource(index);
                if (index.column() == dateColumn)
                    return m_dialog->locale().toString(files->lastModified(source), QLocale::ShortFormat);
                if (files->isDir(source))
                    return L10n::string(QStringLiteral("文件夹"));
            }
        }
        return QIdentityProxyModel::data(index, role);
    }

private:
    QWidget* m_dialog;
};

// Wide enough that the side bar's places and the dates stand in full beside the names.
void sizeForDates(QFileDialog* dialog)
{
    const QFontMetrics metrics(dialog->font());
    int sidebarWidth = 0;
    if (auto* sidebar = dialog->findChild<QListView*>(QStringLiteral("sidebar"))) {
        int widest = 0;
        for (int row = 0; row < sidebar->model()->rowCount(); ++row)
            widest = std::max(widest, metrics.horizontalAdvance(sidebar->model()->index(row, 0).data().toString()));
        // The place's icon, its spacing and the frame and scroll bar around the list.
        sidebarWidth = widest + sidebar->iconSize().width() + 48;
        sidebar->setMinimumWidth(sidebarWidth);
    }
    int listWidth = 0;
    if (auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
        // A date of two-digit day, month and hour in the dialog's locale, with room around it.
        const QString date = dialog->locale().toString(QDateTime(QDate(2000, 12, 28), QTime(22, 58)), QLocale::ShortFormat);
        list->header()->resizeSection(InterfaceColumnsModel::dateColumn, metrics.horizontalAdvance(date) + 24);
        listWidth = list->header()->length() + list->frameWidth() * 2;
    }
    // The side bar and the list side by side, with the dialog's margins and the splitter.
    QSize size(std::max(dialog->sizeHint().width(), sidebarWidth + listWidth + 40), metrics.height() * 28);
    if (const QScreen* screen = dialog->screen())
        size = size.boundedTo(screen->availableSize());
    dialog->resize(size);
}

} // namespace

FolderPicker::Cancel FileDialogFolderPicker::pick(const FolderPickerRequest& request, Completion done)
{
    // No parent widget: the dialog outlives the page that asked for it, and its answer still
    // completes the request. It stays in front of the asking window as that window's transient,
    // without blocking it: the page that asked may go on (a tour may be ended meanwhile).
    auto* dialog = new QFileDialog(nullptr, request.title, request.startFolder);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::NonModal);
    // The interface language's, before it is shown: the date column is sized from a date in it.
    dialog->setLocale(InterfaceLocale::chosen(UserDefaults::standard()));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::ShowDirsOnly | QFileDialog::ReadOnly
                       | QFileDialog::DontResolveSymlinks);
    dialog->setFilter(QDir::AllDirs | QDir::Hidden | QDir::NoDotAndDotDot);
    dialog->setLabelText(QFileDialog::Accept, request.prompt);
    dialog->setProxyModel(new InterfaceColumnsModel(dialog));
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout()); grid && !request.message.isEmpty()) {
        auto* message = new QLabel(request.message, dialog);
        message->setObjectName(QStringLiteral("folderPickerMessage"));
        message->setWordWrap(true);
        grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
    }
    sizeForDates(dialog);
    if (request.askingWindow) {
        dialog->winId();
        if (QWindow* window = dialog->windowHandle())
            window->setTransientParent(request.askingWindow);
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

    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return [dialog = QPointer<QFileDialog>(dialog)] {
        if (dialog && dialog->isVisible())
            dialog->reject();
    };
}
