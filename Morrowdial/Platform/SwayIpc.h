#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// One window of sway's layout tree.
struct SwayWindow {
    // The Wayland app_id, or the X11 class of an XWayland window; may be empty.
    QString appId;
    qint64 pid = 0;
};

// Asks sway, over its IPC socket, which window has the focus: the one fact of a window that the
// foreign-toplevel protocol leaves out is its process. Every question uses a connection of its
// own and is answered through the event loop; nothing waits.
class SwayIpc final : public QObject {
    Q_OBJECT
public:
    explicit SwayIpc(QString socketPath, QObject* parent = nullptr);

    bool isConfigured() const { return !m_socketPath.isEmpty(); }
    // Calls `done` with the focused window, or nothing on any failure or after two seconds.
    void focusedWindow(std::function<void(std::optional<SwayWindow>)> done);

    // The i3-ipc framing: "i3-ipc", the payload length and the message type (both 32-bit, the
    // machine's byte order), then the payload.
    static QByteArray frame(quint32 type, const QByteArray& payload = {});
    // The payload of the first complete message in `buffer`; nothing while it is incomplete or
    // when it is no message at all (see `malformed`).
    static std::optional<QByteArray> payload(const QByteArray& buffer, bool* malformed = nullptr);
    // The focused window of a get_tree reply; nothing when the focus is on no window.
    static std::optional<SwayWindow> focusedWindowOfTree(const QByteArray& json);

    static constexpr quint32 kGetTree = 4;

private:
    QString m_socketPath;
};
