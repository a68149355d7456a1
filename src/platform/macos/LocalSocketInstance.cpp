#include "LocalSocketInstance.h"

#include <QLocalSocket>

#include <unistd.h>

namespace {

const QByteArray activateMessage = QByteArrayLiteral("activate\n");
// A copy that runs accepts at once (the system queues the connection for it); one that does not
// answer within this time is as good as gone.
constexpr int connectMs = 2000;

// Whether a copy listens on name now.
bool answers(const QString& name) {
    QLocalSocket probe;
    probe.connectToServer(name);
    return probe.waitForConnected(connectMs);
}

} // namespace

LocalSocketInstance::LocalSocketInstance(QString name, QObject* parent)
    : SingleInstance(parent), m_name(std::move(name)), m_server(this) {
    // No socket options: with any, Qt binds elsewhere and renames the socket into place, which
    // would replace a running copy's socket instead of failing. Other users are kept out all the
    // same: the socket lies in the user's own temporary folder on macOS and, made under the
    // usual umask, only its owner may write to (connect to) it.
    connect(&m_server, &QLocalServer::newConnection, this, &LocalSocketInstance::answer);
}

QString LocalSocketInstance::defaultName() {
    return QStringLiteral("io.tarnwick.Tarnwick.%1").arg(::getuid());
}

bool LocalSocketInstance::claim() {
    if (m_server.listen(m_name)) return true;
    if (m_server.serverError() != QAbstractSocket::AddressInUseError)
        return true; // nobody to ask: run
    if (answers(m_name)) return false;
    // A copy that crashed left its socket behind; only now that nobody answers on it is it
    // safe to take its place.
    QLocalServer::removeServer(m_name);
    return m_server.listen(m_name) || !answers(m_name);
}

bool LocalSocketInstance::activateRunning() {
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(connectMs)) return false;
    socket.write(activateMessage);
    const bool sent = socket.waitForBytesWritten(connectMs);
    socket.disconnectFromServer();
    return sent;
}

void LocalSocketInstance::answer() {
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        const auto read = [this, socket] {
            // One short line; anything longer or else is not ours and is dropped.
            if (!socket->canReadLine() && socket->bytesAvailable() < activateMessage.size()) return;
            const bool asked = socket->readLine(activateMessage.size() + 1) == activateMessage;
            socket->disconnectFromServer();
            if (asked) emit activated();
        };
        connect(socket, &QLocalSocket::readyRead, this, read);
        if (socket->bytesAvailable() > 0) read(); // it may have come with the connection
    }
}
