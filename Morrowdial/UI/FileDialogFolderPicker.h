#pragma once

#include "AgentUsage/FolderPicker.h"

#include <QDBusConnection>

#include <optional>

// The folder picker on the desktop, opened without a nested event loop and kept in front of the
// window that asked. Where the session offers the desktop's own folder chooser (the file chooser
// portal: GNOME's, KDE's, or GTK's on other desktops), that one, as the desktop's other programs
// show it; it has no place for the request's message, which its title carries. Where it offers
// none (no portal, or one without a file chooser), the program's own dialog in the kit's dress.
class FileDialogFolderPicker final : public FolderPicker {
public:
    // The portal on the session bus first.
    FileDialogFolderPicker();
    // The portal on `portalBus` first; none: always the program's own dialog.
    explicit FileDialogFolderPicker(std::optional<QDBusConnection> portalBus);

    Cancel pick(const FolderPickerRequest& request, Completion done) override;

private:
    std::optional<QDBusConnection> m_portalBus;
};
