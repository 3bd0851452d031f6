#pragma once

#include <QString>

#include <functional>
#include <optional>

// What a folder picker shows.
struct FolderPickerRequest {
    QString title;
    QString message;
    // The confirm button's text.
    QString prompt;
    // The folder the picker opens in; it need not exist.
    QString startFolder;
    friend bool operator==(const FolderPickerRequest&, const FolderPickerRequest&) = default;
};

// Lets the user choose one folder without blocking the caller: pick() returns at once and the
// answer arrives later on the same thread. Only folders can be chosen, one at a time, hidden
// folders are shown and no folder can be created.
class FolderPicker {
public:
    // The chosen folder, or nothing when the user cancelled.
    using Completion = std::function<void(std::optional<QString>)>;

    virtual ~FolderPicker() = default;
    // `done` is called exactly once, never from inside pick().
    virtual void pick(const FolderPickerRequest& request, Completion done) = 0;
};
