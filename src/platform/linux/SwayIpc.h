#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <chrono>
#include <optional>

// sway's IPC (the i3 protocol), spoken over the socket $SWAYSOCK names: each message is the magic
// "i3-ipc", the payload's length and the message's type (both 32-bit, in the machine's byte
// order), then the payload, JSON in both directions.
namespace SwayIpc {

enum class Type : quint32 { runCommand = 0, subscribe = 2, getTree = 4 };
// The type of an event a subscription brings: the high bit set.
inline constexpr quint32 eventBit = 0x80000000u;

struct Message {
    quint32 type = 0;
    QByteArray payload;
};

// A message ready to be written.
QByteArray frame(Type type, const QByteArray& payload);
// What a read of buffer gives: the first whole message, taken off it; nothing while it is not
// all there. A buffer that does not start with the magic, or announces a payload beyond
// maxPayload, is no sway peer: damaged is set and the buffer left as it is.
std::optional<Message> takeMessage(QByteArray& buffer, bool& damaged);
inline constexpr quint32 maxPayload = 64u << 20; // a tree of thousands of windows fits

// A window sway shows, as far as asking its application to close goes.
struct Window {
    qint64 id = 0; // sway's container id
    int pid = 0;   // the client's process
    QString appId; // a native client's app_id, an X11 client's class
    bool xwayland = false;
    bool operator==(const Window&) const = default;
};
// The views of a get_tree answer, tiled and floating, on every workspace, the scratchpad's
// included; empty for an answer that is no tree.
QList<Window> windowsOfTree(const QByteArray& json);

// The command that asks every window of a process to close, as its close button would (sway's
// kill sends a close request, never a signal); empty for a pid that is no process.
QByteArray closeProcessCommand(int pid);
// Whether every command of a run_command answer succeeded.
bool succeeded(const QByteArray& json);

// The socket of the session's sway, from $SWAYSOCK; empty where none is named.
QString socketPath();

// One request on a connection of its own: the answer's payload, or nothing when sway did not
// answer in time or in its protocol.
QCoro::Task<std::optional<QByteArray>> request(QString socket, Type type, QByteArray payload,
                                               std::chrono::milliseconds timeout);

} // namespace SwayIpc
