#pragma once

#include "AgentUsage/FolderPicker.h"

// The folder picker on the desktop: a Qt file dialog of its own, in front of the window that
// asked, opened without a nested event loop. Qt's own dialog rather than the desktop portal, so
// hidden folders are always listed, folder creation can be switched off and the dates are written
// in the interface language.
class FileDialogFolderPicker final : public FolderPicker {
public:
    Cancel pick(const FolderPickerRequest& request, Completion done) override;
};
