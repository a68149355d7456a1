#include "LinuxDesktop.h"

#include "platform/AppIdentity.h"
#include "platform/Shell.h"
#include "platform/ToolPaths.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

void FreedesktopNotifier::notify(const QString& title, const QString& body) {
    if (m_bodyMarkup) {
        send(title, body);
        return;
    }
    m_waiting << qMakePair(title, body);
    if (m_asking) return;
    m_asking = true;
    const QDBusPendingCall asking = QDBusConnection::sessionBus().asyncCall(
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                       QStringLiteral("/org/freedesktop/Notifications"),
                                       QStringLiteral("org.freedesktop.Notifications"),
                                       QStringLiteral("GetCapabilities")),
        2000);
    auto* watcher = new QDBusPendingCallWatcher(asking, &m_context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &m_context,
                     [this](QDBusPendingCallWatcher* answered) {
                         answered->deleteLater();
                         const QDBusPendingReply<QStringList> reply = *answered;
                         // No answer: asked again next time, and bodies are escaped meanwhile.
                         if (!reply.isError())
                             m_bodyMarkup = reply.value().contains(QStringLiteral("body-markup"));
                         m_asking = false;
                         const auto waiting = std::exchange(m_waiting, {});
                         for (const auto& [title, body] : waiting)
                             send(title, body);
                     });
}

void FreedesktopNotifier::send(const QString& title, const QString& body) {
    // A server that reads markup in bodies would take a volume name's "<" as a tag.
    const QString text = m_bodyMarkup.value_or(true) ? body.toHtmlEscaped() : body;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // replaces_id 0: always a new notification; -1: the server's own timeout. The desktop-entry
    // hint lets the server show it under the installed application's name and icon.
    const QVariantMap hints{
        {QStringLiteral("desktop-entry"), QLatin1String(AppIdentity::desktopId)}};
    call << QStringLiteral("Tarnwick") << uint(0) << QStringLiteral("drive-removable-media")
         << title << text << QStringList() << hints << int(-1);
    QDBusConnection::sessionBus().send(call);
}

void LogindPower::sleepNow() {
    Shell::run(QLatin1String(ToolPaths::systemctl), {"suspend"});
}
