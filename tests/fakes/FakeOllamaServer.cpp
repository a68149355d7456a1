#include "FakeOllamaServer.h"

#include <QTcpSocket>
#include <QUrl>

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
        reply = R"({"done":true,"done_reason":"unload"})";
    } else {
        status = 404;
    }
    socket->write("HTTP/1.1 " + QByteArray::number(status) +
                  " X\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                  QByteArray::number(reply.size()) + "\r\n\r\n" + reply);
    socket->disconnectFromHost();
}
