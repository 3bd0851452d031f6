#include "WidgetInstance.h"

#include <QLocalSocket>

namespace widget {

namespace {

const QByteArray kShowGallery = QByteArrayLiteral("show-gallery\n");

} // namespace

WidgetInstance::WidgetInstance(const QString& runtimeDir, QObject* parent)
    : QObject(parent)
    , m_socketPath(runtimeDir + QStringLiteral("/morrowdial-widgets.socket"))
    , m_lock(runtimeDir + QStringLiteral("/morrowdial-widgets.lock"))
{
    connect(&m_server, &QLocalServer::newConnection, this, &WidgetInstance::onConnection);
}

WidgetInstance::Role WidgetInstance::claim(bool showGalleryIfRunning)
{
    if (m_lock.tryLock(0)) {
        // The lock is ours, so a socket left there belongs to a program that has ended.
        QLocalServer::removeServer(m_socketPath);
        m_server.setSocketOptions(QLocalServer::UserAccessOption);
        // Without the socket the program still runs; a later start then cannot reach it.
        (void)m_server.listen(m_socketPath);
        return Role::primary;
    }
    if (showGalleryIfRunning) {
        QLocalSocket socket;
        socket.connectToServer(m_socketPath);
        if (socket.waitForConnected(2000)) {
            socket.write(kShowGallery);
            socket.waitForBytesWritten(2000);
            socket.disconnectFromServer();
        }
    }
    return Role::alreadyRunning;
}

void WidgetInstance::onConnection()
{
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine())
                return;
            if (socket->readLine(64) == kShowGallery)
                Q_EMIT galleryRequested();
            socket->disconnectFromServer();
        });
    }
}

} // namespace widget
