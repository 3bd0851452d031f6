#pragma once

#include <QByteArray>
#include <QList>
#include <QTcpServer>
#include <QUrl>

#include <functional>

// An HTTP/1.1 server on 127.0.0.1 that answers every request with a canned response.
class LoopbackHttpServer : public QObject {
    Q_OBJECT
public:
    struct Response {
        int status = 200;
        QByteArray body;
        QList<std::pair<QByteArray, QByteArray>> headers;
        bool sendContentLength = true;
    };

    LoopbackHttpServer();

    QUrl url(const QString& path) const;
    void setResponse(const Response& response) { m_response = response; }
    // Each request's first line and headers, in arrival order.
    const QList<QByteArray>& requests() const { return m_requests; }

private:
    void onConnection();

    QTcpServer m_server;
    Response m_response;
    QList<QByteArray> m_requests;
};
