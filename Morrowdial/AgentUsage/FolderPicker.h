#pragma once

#include <QPointer>
#include <QString>
#include <QWindow>

#include <functional>
#include <utility>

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

// How a folder picker ended.
struct FolderPickerResult {
    enum class Outcome {
        chosen,
        // The user cancelled, or the picker was closed for them.
        cancelled,
        // The user chose a folder whose name this program cannot hold as text (it is not UTF-8):
        // its path cannot be passed on, and the folder its name would turn into is not it.
        unreadableName,
    };
    Outcome outcome = Outcome::cancelled;
    // The chosen folder's path, when chosen.
    QString folder;

    static FolderPickerResult chosen(QString folder) { return {Outcome::chosen, std::move(folder)}; }
    static FolderPickerResult cancelled() { return {Outcome::cancelled, {}}; }
    static FolderPickerResult unreadableName() { return {Outcome::unreadableName, {}}; }
    friend bool operator==(const FolderPickerResult&, const FolderPickerResult&) = default;
};

// Lets the user choose one folder without blocking the caller: pick() returns at once and the
// answer arrives later on the same thread. Only folders can be chosen, one at a time, hidden
// folders are shown and no folder can be created.
class FolderPicker {
public:
    using Completion = std::function<void(FolderPickerResult)>;
    // Closes the picker while it is open, which then answers cancelled; does nothing after
    // the answer.
    using Cancel = std::function<void()>;

    virtual ~FolderPicker() = default;
    // `done` is called exactly once, never from inside pick().
    virtual Cancel pick(const FolderPickerRequest& request, Completion done) = 0;
};
