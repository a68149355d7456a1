#include "LinuxDesktop.h"

#include "platform/Shell.h"
#include "platform/ToolPaths.h"

#include <QDBusConnection>
#include <QDBusMessage>

void FreedesktopNotifier::notify(const QString& title, const QString& body) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // replaces_id 0: always a new notification; -1: the server's own timeout.
    call << QStringLiteral("Tarnwick") << uint(0) << QStringLiteral("drive-removable-media")
         << title << body << QStringList() << QVariantMap() << int(-1);
    QDBusConnection::sessionBus().send(call);
}

void LogindPower::sleepNow() {
    Shell::run(QLatin1String(ToolPaths::systemctl), {"suspend"});
}
