#include "UI/FileDialogFolderPicker.h"

#include "Platform/PortalFolderChooser.h"
#include "UI/KitFolderDialog.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

#include <memory>
#include <utility>

namespace {

using Reply = std::function<void(FolderPickerResult)>;

FolderPicker::Cancel openKitDialog(const FolderPickerRequest& request, const Reply& reply)
{
    // No parent widget: the dialog outlives the page that asked for it, and its answer still
    // completes the request. It stays in front of the asking window as that window's transient,
    // without blocking it: the page that asked may go on (a tour may be ended meanwhile).
    QFileDialog* dialog = KitFolderDialog::make(request);
    if (request.askingWindow) {
        dialog->winId();
        if (QWindow* window = dialog->windowHandle())
            window->setTransientParent(request.askingWindow);
    }
    // One answer, whichever comes first: the dialog's result, or its destruction without one
    // (the application quitting with the dialog open).
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, reply](int result) {
        const QStringList files = dialog->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty() && !files.constFirst().isEmpty())
            reply(FolderPickerResult::chosen(files.constFirst()));
        else
            reply(FolderPickerResult::cancelled());
    });
    QObject::connect(dialog, &QObject::destroyed, [reply] { reply(FolderPickerResult::cancelled()); });

    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return [dialog = QPointer<QFileDialog>(dialog)] {
        if (dialog && dialog->isVisible())
            dialog->reject();
    };
}

// The portal names a window of the X server by its id; the program's windows are X windows
// (XWayland included).
QString portalParent(QWindow* window)
{
    if (!window || QGuiApplication::platformName() != QLatin1String("xcb"))
        return {};
    return QStringLiteral("x11:%1").arg(quint64(window->winId()), 0, 16);
}

} // namespace

FileDialogFolderPicker::FileDialogFolderPicker()
    : m_portalBus(QDBusConnection::sessionBus()), m_portalReplyBoundMs(PortalFolderChooser::defaultReplyBoundMs)
{
}

FileDialogFolderPicker::FileDialogFolderPicker(std::optional<QDBusConnection> portalBus, int portalReplyBoundMs)
    : m_portalBus(std::move(portalBus)), m_portalReplyBoundMs(portalReplyBoundMs)
{
}

FolderPicker::Cancel FileDialogFolderPicker::pick(const FolderPickerRequest& request, Completion done)
{
    auto answer = std::make_shared<Completion>(std::move(done));
    Reply reply = [answer](FolderPickerResult result) {
        if (Completion callback = std::exchange(*answer, nullptr))
            callback(std::move(result));
    };
    if (!m_portalBus)
        return openKitDialog(request, reply);

    // The program's own dialog opens only once the portal has said it shows none, and not when
    // the asker has given up meanwhile.
    struct Pending {
        QPointer<PortalFolderChooser> portal;
        FolderPicker::Cancel ownDialog;
        bool cancelled = false;
    };
    auto pending = std::make_shared<Pending>();
    // The chooser's title sits in a header bar, which cuts a long one short; the message, which
    // says where the dialog opened, would not fit there whole.
    const PortalFolderQuestion question{request.title, request.prompt, request.startFolder,
                                        portalParent(request.askingWindow)};
    pending->portal = PortalFolderChooser::ask(
        *m_portalBus, question,
        [pending, request, reply](const PortalFolderAnswer& portal) {
            switch (portal.outcome) {
            case PortalFolderAnswer::Outcome::chosen:
                reply(FolderPickerResult::chosen(portal.folder));
                return;
            case PortalFolderAnswer::Outcome::unreadableName:
                reply(FolderPickerResult::unreadableName());
                return;
            case PortalFolderAnswer::Outcome::cancelled:
                reply(FolderPickerResult::cancelled());
                return;
            case PortalFolderAnswer::Outcome::unavailable:
                if (pending->cancelled)
                    reply(FolderPickerResult::cancelled());
                else
                    pending->ownDialog = openKitDialog(request, reply);
                return;
            }
        },
        QCoreApplication::instance(), m_portalReplyBoundMs);
    return [pending] {
        pending->cancelled = true;
        if (pending->portal)
            pending->portal->close();
        if (pending->ownDialog)
            pending->ownDialog();
    };
}
