#include "support/LoopbackHttpServer.h"

#include <QTcpSocket>

LoopbackHttpServer::LoopbackHttpServer()
{
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, &LoopbackHttpServer::onConnection);
}

QUrl LoopbackHttpServer::url(const QString& path) const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(m_server.serverPort());
    url.setPath(path);
    return url;
}

void LoopbackHttpServer::onConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        auto* buffer = new QByteArray;
        connect(socket, &QTcpSocket::disconnected, socket, [socket, buffer] {
            delete buffer;
            socket->deleteLater();
        });
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            if (!buffer->contains("\r\n\r\n"))
                return;
            m_requests.append(buffer->left(buffer->indexOf("\r\n\r\n")));
            buffer->clear();
            QByteArray out = "HTTP/1.1 " + QByteArray::number(m_response.status) + " Status\r\n";
            for (const auto& [name, value] : m_response.headers)
                out += name + ": " + value + "\r\n";
            if (m_response.sendContentLength)
                out += "Content-Length: " + QByteArray::number(m_response.body.size()) + "\r\n";
            out += "Connection: close\r\n\r\n";
            out += m_response.body;
            socket->write(out);
            socket->disconnectFromHost();
        });
    }
}
