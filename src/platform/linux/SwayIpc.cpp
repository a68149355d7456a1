#include "SwayIpc.h"

#include <QCoroLocalSocket>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <cstring>

namespace {

constexpr char magic[] = "i3-ipc";
constexpr qsizetype magicSize = sizeof(magic) - 1;
constexpr qsizetype headerSize = magicSize + 8;

quint32 readNative(const char* at) {
    quint32 value = 0;
    std::memcpy(&value, at, sizeof value);
    return value;
}

void appendNative(QByteArray& out, quint32 value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void collectViews(const QJsonObject& node, QList<SwayIpc::Window>& windows) {
    const int pid = node.value(QLatin1String("pid")).toInt();
    const QString type = node.value(QLatin1String("type")).toString();
    // A view is a container with a client; split containers and workspaces have none.
    if (pid > 0 && (type == QLatin1String("con") || type == QLatin1String("floating_con"))) {
        const bool xwayland = node.value(QLatin1String("shell")) == QLatin1String("xwayland");
        const QString appId = xwayland ? node.value(QLatin1String("window_properties"))
                                             .toObject()
                                             .value(QLatin1String("class"))
                                             .toString()
                                       : node.value(QLatin1String("app_id")).toString();
        windows << SwayIpc::Window{node.value(QLatin1String("id")).toInteger(), pid, appId,
                                   xwayland};
    }
    for (const char* children : {"nodes", "floating_nodes"})
        for (const QJsonValue child : node.value(QLatin1String(children)).toArray())
            collectViews(child.toObject(), windows);
}

} // namespace

QByteArray SwayIpc::frame(Type type, const QByteArray& payload) {
    QByteArray out(magic, magicSize);
    appendNative(out, quint32(payload.size()));
    appendNative(out, quint32(type));
    return out + payload;
}

std::optional<SwayIpc::Message> SwayIpc::takeMessage(QByteArray& buffer, bool& damaged) {
    damaged = false;
    const qsizetype known = std::min(buffer.size(), magicSize);
    if (std::memcmp(buffer.constData(), magic, size_t(known)) != 0) {
        damaged = true;
        return std::nullopt;
    }
    if (buffer.size() < headerSize) return std::nullopt;
    const quint32 length = readNative(buffer.constData() + magicSize);
    if (length > maxPayload) {
        damaged = true;
        return std::nullopt;
    }
    if (buffer.size() < headerSize + qsizetype(length)) return std::nullopt;
    Message message{readNative(buffer.constData() + magicSize + 4),
                    buffer.mid(headerSize, qsizetype(length))};
    buffer.remove(0, headerSize + qsizetype(length));
    return message;
}

QList<SwayIpc::Window> SwayIpc::windowsOfTree(const QByteArray& json) {
    QList<Window> windows;
    const QJsonDocument tree = QJsonDocument::fromJson(json);
    if (tree.isObject()) collectViews(tree.object(), windows);
    return windows;
}

QByteArray SwayIpc::closeProcessCommand(int pid) {
    // A number of our own making: nothing from outside goes into the command.
    if (pid <= 1) return {};
    return "[pid=" + QByteArray::number(pid) + "] kill";
}

bool SwayIpc::succeeded(const QByteArray& json) {
    const QJsonDocument answer = QJsonDocument::fromJson(json);
    if (!answer.isArray() || answer.array().isEmpty()) return false;
    for (const QJsonValue result : answer.array())
        if (!result.toObject().value(QLatin1String("success")).toBool()) return false;
    return true;
}

QString SwayIpc::socketPath() {
    const QString path = qEnvironmentVariable("SWAYSOCK");
    return !path.isEmpty() && QFileInfo(path).isAbsolute() ? path : QString();
}

QCoro::Task<std::optional<QByteArray>>
SwayIpc::request(QString socket, Type type, QByteArray payload, std::chrono::milliseconds timeout) {
    if (socket.isEmpty()) co_return std::nullopt;
    QLocalSocket connection;
    QElapsedTimer waited;
    waited.start();
    const bool connected =
        co_await qCoro(connection).connectToServer(socket, QIODevice::ReadWrite, timeout);
    if (!connected) co_return std::nullopt;
    connection.write(frame(type, payload));
    QByteArray buffer;
    for (;;) {
        bool damaged = false;
        if (auto message = takeMessage(buffer, damaged)) {
            // An answer carries its request's type; events come only after a subscription.
            if (message->type == quint32(type)) co_return message->payload;
            co_return std::nullopt;
        }
        if (damaged) co_return std::nullopt;
        const auto left = timeout - std::chrono::milliseconds(waited.elapsed());
        if (left <= std::chrono::milliseconds::zero()) co_return std::nullopt;
        const QByteArray more = co_await qCoro(connection).read(maxPayload, left);
        if (more.isEmpty() && connection.state() != QLocalSocket::ConnectedState)
            co_return std::nullopt;
        buffer += more;
    }
}
