#include "Platform/PortalFolderChooser.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kFileChooser = QStringLiteral("org.freedesktop.portal.FileChooser");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kResponse = QStringLiteral("Response");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// The request object the portal makes for a token: its path is fixed by the caller's unique
// name, so the answer can be listened for before the call is sent (an answer may come before
// the call's reply).
QString requestPathFor(const QDBusConnection& bus, const QString& token)
{
    QString sender = bus.baseService();
    if (sender.startsWith(QLatin1Char(':')))
        sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

QString nextToken()
{
    static quint64 counter = 0;
    return QStringLiteral("morrowdial_folder_%1").arg(++counter);
}

// The chosen folder's path from the portal's file URI, as the bytes the file system names it by;
// none when it is no local path.
std::optional<QByteArray> localPath(const QString& uri)
{
    const QUrl url(uri);
    if (!url.isValid() || !url.isLocalFile() || !(url.host().isEmpty() || url.host() == QLatin1String("localhost")))
        return std::nullopt;
    const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    if (bytes.isEmpty() || bytes.contains('\0'))
        return std::nullopt;
    return bytes;
}

} // namespace

PortalFolderChooser* PortalFolderChooser::ask(const QDBusConnection& bus, const PortalFolderQuestion& question,
                                              Answer answer, QObject* parent, int replyBoundMs)
{
    auto* chooser = new PortalFolderChooser(bus, std::move(answer), parent, replyBoundMs);
    chooser->send(question);
    return chooser;
}

PortalFolderChooser::PortalFolderChooser(const QDBusConnection& bus, Answer answer, QObject* parent, int replyBoundMs)
    : QObject(parent), m_bus(bus), m_answer(std::move(answer)), m_deadline(replyBoundMs)
{
}

PortalFolderChooser::~PortalFolderChooser()
{
    if (!m_answer)
        return;
    sendClose();
    std::exchange(m_answer, nullptr)({PortalFolderAnswer::Outcome::cancelled, {}});
}

void PortalFolderChooser::send(const PortalFolderQuestion& question)
{
    if (!m_bus.isConnected()) {
        // Answered from the event loop, never from inside ask().
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_answer)
                    finish({PortalFolderAnswer::Outcome::unavailable, {}});
                else
                    deleteLater();
            },
            Qt::QueuedConnection);
        return;
    }
    if (question.startFolder.isEmpty()) {
        open(question);
        return;
    }
    // An older chooser drops the start folder without a word and opens on its recent files, where
    // the agents' hidden folders are nowhere to be seen: the program's own dialog serves better.
    // Asking the version starts the portal where the bus starts services, as OpenFile would.
    QDBusMessage get = QDBusMessage::createMethodCall(kService, kPath, kProperties, QStringLiteral("Get"));
    get << kFileChooser << QStringLiteral("version");
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(get, remainingMs()), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, question] {
        watcher->deleteLater();
        if (m_closed) {
            // Answered when it was closed; no dialog was asked for.
            deleteLater();
            return;
        }
        const QDBusPendingReply<QDBusVariant> reply = *watcher;
        // The property is a `u`. Another type is a chooser of unknown make, however it reads as
        // a number (a text "4", an `i` -1 taken for 4294967295, a `d` 4.7).
        const QVariant version = reply.isError() ? QVariant() : reply.value().variant();
        if (version.metaType() != QMetaType::fromType<uint>() || version.toUInt() < startFolderVersion) {
            finish({PortalFolderAnswer::Outcome::unavailable, {}});
            return;
        }
        open(question);
    });
}

void PortalFolderChooser::open(const PortalFolderQuestion& question)
{
    const QString token = nextToken();
    follow(requestPathFor(m_bus, token));

    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    options.insert(QStringLiteral("accept_label"), question.acceptLabel);
    options.insert(QStringLiteral("modal"), false);
    options.insert(QStringLiteral("multiple"), false);
    options.insert(QStringLiteral("directory"), true);
    // A path as bytes, closed by a NUL, as the portal takes file names.
    if (!question.startFolder.isEmpty())
        options.insert(QStringLiteral("current_folder"), QByteArray(QFile::encodeName(question.startFolder)).append('\0'));
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kFileChooser, QStringLiteral("OpenFile"));
    call << question.parentWindow << question.title << options;

    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, remainingMs()), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_replied = true;
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (reply.isError()) {
            // Past the bound a slow portal may still put its dialog up, beside the program's own
            // or after the asker gave up: it is told to close it, at the request its token names.
            const QDBusError::ErrorType error = reply.error().type();
            if (error == QDBusError::NoReply || error == QDBusError::Timeout)
                sendClose();
            // Else no chooser is shown (no portal, or none with a file chooser): the asker draws its own.
            if (m_closed)
                deleteLater();
            else
                finish({PortalFolderAnswer::Outcome::unavailable, {}});
            return;
        }
        m_portalName = watcher->reply().service();
        // A portal older than the request tokens names a request of its own.
        const QString handle = reply.value().path();
        if (!handle.isEmpty() && handle != m_requestPath)
            follow(handle);
        if (m_closed) {
            sendClose();
            deleteLater();
            return;
        }
        // An answer that came before the reply counts once it is known to be the portal's.
        const QList<EarlyResponse> early = std::exchange(m_early, {});
        for (const EarlyResponse& response : early) {
            if (response.sender == m_portalName) {
                answer(response.response, response.results);
                return;
            }
        }
    });
}

int PortalFolderChooser::remainingMs() const
{
    return int(std::max<qint64>(1, m_deadline.remainingTime()));
}

void PortalFolderChooser::follow(const QString& requestPath)
{
    stopFollowing();
    m_requestPath = requestPath;
    // Matched on any sender: Qt would ask the bus for the owner of a service name, and wait for
    // its answer. The sender is checked when the signal comes.
    m_bus.connect(QString(), m_requestPath, kRequest, kResponse, this, SLOT(onResponse(uint, QVariantMap)));
}

void PortalFolderChooser::stopFollowing()
{
    if (!m_requestPath.isEmpty())
        m_bus.disconnect(QString(), m_requestPath, kRequest, kResponse, this, SLOT(onResponse(uint, QVariantMap)));
}

void PortalFolderChooser::onResponse(uint response, const QVariantMap& results)
{
    if (!m_answer || !calledFromDBus())
        return;
    // Only the portal's answer counts: the one that answered the call.
    const QString sender = message().service();
    if (m_portalName.isEmpty())
        m_early.append({sender, response, results});
    else if (sender == m_portalName)
        answer(response, results);
}

void PortalFolderChooser::answer(uint response, const QVariantMap& results)
{
    // 0: the user confirmed; 1: the user cancelled; 2: it ended some other way.
    if (response == 0) {
        const QStringList uris = results.value(QStringLiteral("uris")).toStringList();
        if (const std::optional<QByteArray> bytes = uris.isEmpty() ? std::nullopt : localPath(uris.constFirst())) {
            // A name that is not UTF-8 decodes with U+FFFD in place of each odd byte, which names
            // another folder or none: it is reported, never passed on.
            const QString path = QFile::decodeName(*bytes);
            if (QFile::encodeName(path) == *bytes)
                finish({PortalFolderAnswer::Outcome::chosen, path});
            else
                finish({PortalFolderAnswer::Outcome::unreadableName, {}});
            return;
        }
    }
    finish({PortalFolderAnswer::Outcome::cancelled, {}});
}

void PortalFolderChooser::close()
{
    if (!m_answer)
        return;
    // With a call under way, what follows its reply: the request, once the portal has named it,
    // is closed then (it may not exist yet), and a version asked for opens nothing.
    const bool waiting = !m_replied;
    if (!waiting)
        sendClose();
    m_closed = true;
    stopFollowing();
    if (!waiting)
        deleteLater();
    std::exchange(m_answer, nullptr)({PortalFolderAnswer::Outcome::cancelled, {}});
}

void PortalFolderChooser::sendClose()
{
    if (m_requestPath.isEmpty() || !m_bus.isConnected())
        return;
    // Nothing waits for the answer: the dialog goes when the portal gets to it.
    QDBusMessage closing = QDBusMessage::createMethodCall(m_portalName.isEmpty() ? kService : m_portalName, m_requestPath,
                                                          kRequest, QStringLiteral("Close"));
    closing.setAutoStartService(false);
    m_bus.send(closing);
}

void PortalFolderChooser::finish(const PortalFolderAnswer& answer)
{
    if (!m_answer)
        return;
    stopFollowing();
    Answer callback = std::exchange(m_answer, nullptr);
    deleteLater();
    callback(answer);
}
