#pragma once

#include "AgentUsage/FolderPicker.h"
#include "Platform/PortalFolderChooser.h"

#include <QDBusConnection>

#include <optional>

// The folder picker on the desktop, opened without a nested event loop and kept in front of the
// window that asked. Where the session offers the desktop's own folder chooser (the file chooser
// portal: GNOME's, KDE's, or GTK's on other desktops) and that chooser opens in the start folder,
// that one, as the desktop's other programs show it; it has no place for the request's message,
// and its title, in a header bar, holds only the request's title. Where it offers none (no portal,
// one without a file chooser, one that would ignore the start folder, or one that does not answer
// within its bound), the program's own dialog in the kit's dress.
class FileDialogFolderPicker final : public FolderPicker {
public:
    // The portal on the session bus first.
    FileDialogFolderPicker();
    // The portal on `portalBus` first, waited for `portalReplyBoundMs` at most; none: always the
    // program's own dialog.
    explicit FileDialogFolderPicker(std::optional<QDBusConnection> portalBus,
                                    int portalReplyBoundMs = PortalFolderChooser::defaultReplyBoundMs);

    Cancel pick(const FolderPickerRequest& request, Completion done) override;

private:
    std::optional<QDBusConnection> m_portalBus;
    int m_portalReplyBoundMs;
};
