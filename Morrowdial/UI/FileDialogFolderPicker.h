#pragma once

#include "AgentUsage/FolderPicker.h"

// The folder picker on the desktop: a free-standing Qt file dialog opened without a nested event
// loop. Qt's own dialog rather than the desktop portal, so hidden folders are always listed and
// folder creation can be switched off.
class FileDialogFolderPicker final : public FolderPicker {
public:
    void pick(const FolderPickerRequest& request, Completion done) override;
};
