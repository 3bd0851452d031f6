#include "Platform/SwayIpc.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include <cstring>
#include <memory>

namespace {

constexpr char kMagic[] = "i3-ipc";
constexpr qsizetype kMagicSize = 6;
constexpr qsizetype kHeaderSize = kMagicSize + 8;
// A layout tree is a few hundred kilobytes at most; anything far beyond is no reply of sway's.
constexpr quint32 kMaximumPayload = 64u * 1024 * 1024;

std::optional<SwayWindow> focusedIn(const QJsonObject& node, int depth)
{
    // Sway nests outputs, workspaces and containers a handful of levels deep.
    if (depth > 64)
        return std::nullopt;
    if (node.value(QLatin1String("focused")).toBool()) {
        const qint64 pid = node.value(QLatin1String("pid")).toInteger();
        if (pid <= 0)
            return std::nullopt;
        QString appId = node.value(QLatin1String("app_id")).toString();
        if (appId.isEmpty())
            appId = node.value(QLatin1String("window_properties")).toObject().value(QLatin1String("class")).toString();
        return SwayWindow{appId, pid};
    }
    for (const QLatin1String key : {QLatin1String("nodes"), QLatin1String("floating_nodes")}) {
        for (const QJsonValue child : node.value(key).toArray()) {
            if (auto window = focusedIn(child.toObject(), depth + 1))
                return window;
        }
    }
    return std::nullopt;
}

} // namespace

SwayIpc::SwayIpc(QString socketPath, QObject* parent)
    : QObject(parent)
    , m_socketPath(std::move(socketPath))
{
}

QByteArray SwayIpc::frame(quint32 type, const QByteArray& payload)
{
    QByteArray message(kMagic, kMagicSize);
    const auto length = static_cast<quint32>(payload.size());
    message.append(reinterpret_cast<const char*>(&length), 4);
    message.append(reinterpret_cast<const char*>(&type), 4);
    return message + payload;
}

std::optional<QByteArray> SwayIpc::payload(const QByteArray& buffer, bool* malformed)
{
    if (malformed)
        *malformed = false;
    if (buffer.size() < kHeaderSize)
        return std::nullopt;
    quint32 length = 0;
    std::memcpy(&length, buffer.constData() + kMagicSize, 4);
    if (std::memcmp(buffer.constData(), kMagic, kMagicSize) != 0 || length > kMaximumPayload) {
        if (malformed)
            *malformed = true;
        return std::nullopt;
    }
    if (buffer.size() - kHeaderSize < static_cast<qsizetype>(length))
        return std::nullopt;
    return buffer.mid(kHeaderSize, static_cast<qsizetype>(length));
}

std::optional<SwayWindow> SwayIpc::focusedWindowOfTree(const QByteArray& json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        return std::nullopt;
    return focusedIn(document.object(), 0);
}

void SwayIpc::focusedWindow(std::function<void(std::optional<SwayWindow>)> done)
{
    if (!isConfigured()) {
        done(std::nullopt);
        return;
    }
    auto* socket = new QLocalSocket(this);
    auto* timeout = new QTimer(socket);
    auto buffer = std::make_shared<QByteArray>();
    auto callback = std::make_shared<std::function<void(std::optional<SwayWindow>)>>(std::move(done));
    // Answers once, whatever ends the exchange first.
    const auto finish = [socket, callback](std::optional<SwayWindow> window) {
        if (!*callback)
            return;
        const auto call = std::move(*callback);
        *callback = nullptr;
        socket->disconnect();
        socket->abort();
        socket->deleteLater();
        call(std::move(window));
    };
    connect(socket, &QLocalSocket::connected, socket, [socket] { socket->write(frame(kGetTree)); });
    connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer, finish] {
        buffer->append(socket->readAll());
        bool malformed = false;
        if (const auto tree = payload(*buffer, &malformed))
            finish(focusedWindowOfTree(*tree));
        else if (malformed)
            finish(std::nullopt);
    });
    connect(socket, &QLocalSocket::errorOccurred, socket, [finish] { finish(std::nullopt); });
    connect(socket, &QLocalSocket::disconnected, socket, [finish] { finish(std::nullopt); });
    timeout->setSingleShot(true);
    connect(timeout, &QTimer::timeout, socket, [finish] { finish(std::nullopt); });
    timeout->start(2000);
    socket->connectToServer(m_socketPath);
}
