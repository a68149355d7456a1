#include "SessionBusInstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <chrono>

namespace {
const QString objectPath = QStringLiteral("/io/tarnwick/Tarnwick");
}

bool SessionBusInstance::claim() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return true; // nobody to ask: run
    if (!bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots)) return true;
    // Not queued behind the first copy: the name is either ours now or someone else's.
    const auto reply = bus.interface()->registerService(
        QLatin1String(serviceName), QDBusConnectionInterface::DontQueueService,
        QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered)
        return true;
    bus.unregisterObject(objectPath);
    return false;
}

namespace {

// How long the running copy may take to show its window before this one gives up on it.
constexpr std::chrono::milliseconds activationTimeout{5000};

} // namespace

bool SessionBusInstance::activateRunning() {
    const QDBusMessage reply = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(QLatin1String(serviceName), objectPath,
                                       QLatin1String(serviceName), QStringLiteral("Activate")),
        QDBus::Block, int(activationTimeout.count()));
    return reply.type() == QDBusMessage::ReplyMessage;
}

void SessionBusInstance::Activate() {
    emit activated();
}
