#include "Platform/PortalFolderChooser.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>
#include <QPointer>
#include <QUrl>

#include <utility>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kFileChooser = QStringLiteral("org.freedesktop.portal.FileChooser");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kResponse = QStringLiteral("Response");

// The portal answers the call itself at once, with the request it made; a portal that is
// started by the bus for the call takes a few seconds on a busy machine. Longer than that, the
// user has waited for a dialog long enough: the program's own opens instead.
constexpr int kCallTimeoutMs = 20000;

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

} // namespace

PortalFolderChooser* PortalFolderChooser::ask(const QDBusConnection& bus, const PortalFolderQuestion& question,
                                              Answer answer, QObject* parent)
{
    auto* chooser = new PortalFolderChooser(bus, std::move(answer), parent);
    chooser->send(question);
    return chooser;
}

PortalFolderChooser::PortalFolderChooser(const QDBusConnection& bus, Answer answer, QObject* parent)
    : QObject(parent), m_bus(bus), m_answer(std::move(answer))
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
        QMetaObject::invokeMethod(this, [this] { finish({PortalFolderAnswer::Outcome::unavailable, {}}); },
                                  Qt::QueuedConnection);
        return;
    }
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

    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_replied = true;
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (reply.isError()) {
            // No chooser is shown (no portal, or none with a file chooser): the asker draws its own.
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
        const QUrl url = uris.isEmpty() ? QUrl() : QUrl(uris.constFirst());
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) {
            finish({PortalFolderAnswer::Outcome::chosen, url.toLocalFile()});
            return;
        }
    }
    finish({PortalFolderAnswer::Outcome::cancelled, {}});
}

void PortalFolderChooser::close()
{
    if (!m_answer)
        return;
    // Before the portal has named its request, it is closed when it does: it may not exist yet.
    if (m_replied)
        sendClose();
    m_closed = true;
    stopFollowing();
    if (m_replied)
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
