#include "LinuxDesktop.h"

#include "platform/Shell.h"
#include "platform/ToolPaths.h"

#include <QDBusConnection>
#include <QDBusMessage>

void FreedesktopNotifier::notify(const QString& title, const QString& body) {
    if (!m_bodyMarkup) {
        const QDBusMessage capabilities = QDBusConnection::sessionBus().call(
            QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                           QStringLiteral("/org/freedesktop/Notifications"),
                                           QStringLiteral("org.freedesktop.Notifications"),
                                           QStringLiteral("GetCapabilities")),
            QDBus::Block, 2000);
        if (capabilities.type() == QDBusMessage::ReplyMessage)
            m_bodyMarkup = capabilities.arguments().value(0).toStringList().contains(
                QStringLiteral("body-markup"));
    }
    // A server that reads markup in bodies would take a volume name's "<" as a tag.
    const QString text = m_bodyMarkup.value_or(true) ? body.toHtmlEscaped() : body;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // replaces_id 0: always a new notification; -1: the server's own timeout.
    call << QStringLiteral("Tarnwick") << uint(0) << QStringLiteral("drive-removable-media")
         << title << text << QStringList() << QVariantMap() << int(-1);
    QDBusConnection::sessionBus().send(call);
}

void LogindPower::sleepNow() {
    Shell::run(QLatin1String(ToolPaths::systemctl), {"suspend"});
}
