#include "FakeOllamaServer.h"

#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <memory>

FakeOllamaServer::FakeOllamaServer(QObject* parent) : QObject(parent) {
    m_server.listen(QHostAddress::LocalHost);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

QUrl FakeOllamaServer::url() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
}

void FakeOllamaServer::serve(QTcpSocket* socket) {
    // Wait until the headers and the whole body are in.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    socket->setProperty("buffer", buffer);
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) return;
    const QByteArrayList headerLines = buffer.left(headerEnd).split('\n');
    qsizetype length = 0;
    QByteArray contentType;
    for (const QByteArray& line : headerLines) {
        const QByteArray lower = line.trimmed().toLower();
        if (lower.startsWith("content-length:")) length = lower.mid(15).trimmed().toLongLong();
        if (lower.startsWith("content-type:")) contentType = line.trimmed().mid(13).trimmed();
    }
    if (buffer.size() < headerEnd + 4 + length) return;
    const QByteArray body = buffer.mid(headerEnd + 4, length);
    const QByteArrayList requestLine = headerLines.value(0).trimmed().split(' ');
    const QByteArray method = requestLine.value(0), path = requestLine.value(1);
    requestLines << method + ' ' + path;
    if (!answers) return;

    QByteArray reply = "{}";
    int status = 200;
    if (method == "GET" && path == "/api/ps") {
        reply = psBody;
        status = psStatus;
    } else if (method == "POST" && path == "/api/generate") {
        generateBodies << body;
        contentTypes << contentType;
        if (dropsGenerate) {
            socket->abort();
            return;
        }
        if (hangsGenerate) return;
        reply = R"({"done":true,"done_reason":"unload"})";
    } else {
        status = 404;
    }
    send(socket, status, reply);
}

void FakeOllamaServer::send(QTcpSocket* socket, int status, const QByteArray& body) {
    const QByteArray head = "HTTP/1.1 " + QByteArray::number(status) +
                            " X\r\nContent-Type: application/json\r\nConnection: close\r\n";
    if (delivery == Delivery::whole) {
        socket->write(head + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" +
                      body);
        socket->disconnectFromHost();
        return;
    }
    // Whatever is left to send when the client hangs up was cut short by the client.
    auto left = std::make_shared<QByteArray>(body);
    connect(socket, &QTcpSocket::disconnected, this, [this, left] {
        if (delivery == Delivery::endless || !left->isEmpty()) ++hungUpEarly;
    });
    auto* pace = new QTimer(socket);
    if (delivery == Delivery::trickle) {
        socket->write(head + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n");
        pace->setInterval(trickleMs);
        connect(pace, &QTimer::timeout, socket, [socket, left, pace] {
            if (left->isEmpty()) {
                pace->stop();
                socket->disconnectFromHost();
                return;
            }
            socket->write(left->left(1));
            left->remove(0, 1);
        });
    } else {
        // No length: the body ends when the connection does, which is never from this side.
        socket->write(head + "\r\n" + body);
        connect(pace, &QTimer::timeout, socket, [socket] {
            if (socket->bytesToWrite() < (1 << 20)) socket->write(QByteArray(65536, ' '));
        });
    }
    pace->start();
}
