#pragma once

#include <QPointer>
#include <QString>
#include <QWindow>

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
    // The window that asked: the picker stays in front of it. None: a picker of its own.
    QPointer<QWindow> askingWindow;
    friend bool operator==(const FolderPickerRequest&, const FolderPickerRequest&) = default;
};

// Lets the user choose one folder without blocking the caller: pick() returns at once and the
// answer arrives later on the same thread. Only folders can be chosen, one at a time, hidden
// folders are shown and no folder can be created.
class FolderPicker {
public:
    // The chosen folder, or nothing when the user cancelled.
    using Completion = std::function<void(std::optional<QString>)>;
    // Closes the picker while it is open, which then answers nothing chosen; does nothing after
    // the answer.
    using Cancel = std::function<void()>;

    virtual ~FolderPicker() = default;
    // `done` is called exactly once, never from inside pick().
    virtual Cancel pick(const FolderPickerRequest& request, Completion done) = 0;
};
