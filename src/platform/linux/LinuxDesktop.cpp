#include "LinuxDesktop.h"

#include "platform/AppIdentity.h"
#include "platform/OffThread.h"
#include "platform/Shell.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QHash>

namespace {
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString defaultAction = QStringLiteral("default");
// The tool path of systemctl, never looked up in PATH.
const QString systemctl = QStringLiteral("/bin/systemctl");
} // namespace

// The server's answers to actions: which notification's action the user picked.
class NotificationActions : public QObject {
    Q_OBJECT
  public:
    QHash<uint, std::function<void()>> opens;

  public slots:
    void invoked(uint id, const QString& action) {
        if (action != defaultAction) return;
        if (const auto open = opens.value(id)) open();
    }
    void closed(uint id, uint) { opens.remove(id); }
};

FreedesktopNotifier::FreedesktopNotifier() : m_actions(new NotificationActions) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.connect(service, path, service, QStringLiteral("ActionInvoked"), m_actions,
                SLOT(invoked(uint, QString)));
    bus.connect(service, path, service, QStringLiteral("NotificationClosed"), m_actions,
                SLOT(closed(uint, uint)));
}

FreedesktopNotifier::~FreedesktopNotifier() {
    delete m_actions;
}

void FreedesktopNotifier::notify(const QString& title, const QString& body) {
    post({title, body, {}, {}});
}

void FreedesktopNotifier::notifyWithOpen(const QString& title, const QString& body,
                                         const QString& openLabel, std::function<void()> open) {
    post({title, body, openLabel, std::move(open)});
}

void FreedesktopNotifier::post(Message message) {
    if (m_bodyMarkup) {
        send(message);
        return;
    }
    m_waiting << std::move(message);
    if (m_asking) return;
    m_asking = true;
    const QDBusPendingCall asking = QDBusConnection::sessionBus().asyncCall(
        QDBusMessage::createMethodCall(service, path, service, QStringLiteral("GetCapabilities")),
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
                         for (const Message& message : waiting)
                             send(message);
                     });
}

void FreedesktopNotifier::send(const Message& message) {
    // A server that reads markup in bodies would take a volume name's "<" as a tag.
    const QString text = m_bodyMarkup.value_or(true) ? message.body.toHtmlEscaped() : message.body;
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, service, QStringLiteral("Notify"));
    // replaces_id 0: always a new notification; -1: the server's own timeout. The desktop-entry
    // hint lets the server show it under the installed application's name and icon. The
    // "default" action is the one a click on the notification itself takes.
    const QVariantMap hints{
        {QStringLiteral("desktop-entry"), QLatin1String(AppIdentity::desktopId)}};
    const QStringList actions =
        message.open ? QStringList{defaultAction, message.openLabel} : QStringList();
    call << QStringLiteral("Tarnwick") << uint(0) << QStringLiteral("drive-removable-media")
         << message.title << text << actions << hints << int(-1);
    if (!message.open) {
        QDBusConnection::sessionBus().send(call);
        return;
    }
    // The server's number for the notification tells whose action the user picked.
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), &m_context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &m_context,
                     [this, open = message.open](QDBusPendingCallWatcher* answered) {
                         answered->deleteLater();
                         const QDBusPendingReply<uint> reply = *answered;
                         if (!reply.isError()) m_actions->opens.insert(reply.value(), open);
                     });
}

QCoro::Task<std::optional<QString>> LogindPower::sleepNow() {
    // systemctl waits for logind's answer: on a thread of the pool.
    auto request = []() -> std::optional<QString> {
        const ShellResult result = Shell::run(systemctl, {"suspend"});
        if (result.status == 0) return std::nullopt;
        return result.message();
    };
    return offThread(request);
}

#include "LinuxDesktop.moc"
