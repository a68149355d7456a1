#include "LinuxDesktop.h"

#include "platform/AppIdentity.h"
#include "platform/OffThread.h"
#include "platform/Shell.h"

#include <QCoroDBusPendingCall>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QHash>
#include <chrono>

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString defaultAction = QStringLiteral("default");
// The tool path of systemctl, never looked up in PATH.
const QString systemctl = QStringLiteral("/bin/systemctl");

// A notification server answers at once; one that is busy gets a moment.
constexpr std::chrono::milliseconds callTimeout{2000};

QCoro::Task<QDBusMessage> call(QDBusMessage message) {
    const QDBusPendingCall pending =
        QDBusConnection::sessionBus().asyncCall(message, int(callTimeout.count()));
    co_return co_await pending;
}

// Whether the server reads markup in bodies; nothing when it does not answer.
QCoro::Task<std::optional<bool>> readsBodyMarkup() {
    const QDBusMessage question =
        QDBusMessage::createMethodCall(service, path, service, QStringLiteral("GetCapabilities"));
    const QDBusMessage answer = co_await call(question);
    const QDBusReply<QStringList> reply(answer);
    if (!reply.isValid()) co_return std::nullopt;
    co_return reply.value().contains(QStringLiteral("body-markup"));
}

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

FreedesktopNotifier::FreedesktopNotifier() : m_actions(std::make_unique<NotificationActions>()) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.connect(service, path, service, QStringLiteral("ActionInvoked"), m_actions.get(),
                SLOT(invoked(uint, QString)));
    bus.connect(service, path, service, QStringLiteral("NotificationClosed"), m_actions.get(),
                SLOT(closed(uint, uint)));
}

FreedesktopNotifier::~FreedesktopNotifier() {
    if (m_tasks.count() > 0) QCoro::waitFor(m_tasks.finished());
}

void FreedesktopNotifier::notify(const QString& title, const QString& body) {
    m_tasks.start(post({title, body, {}, {}}));
}

void FreedesktopNotifier::notifyWithOpen(const QString& title, const QString& body,
                                         const QString& openLabel, std::function<void()> open) {
    m_tasks.start(post({title, body, openLabel, std::move(open)}));
}

QCoro::Task<> FreedesktopNotifier::finished() {
    return m_tasks.finished();
}

QCoro::Task<> FreedesktopNotifier::post(Message message) {
    m_waiting << std::move(message);
    // One question at a time: what is posted meanwhile waits for the answer, in order.
    if (m_asking) co_return;
    if (!m_bodyMarkup) {
        m_asking = true;
        // No answer: asked again next time, and bodies are escaped meanwhile.
        m_bodyMarkup = co_await readsBodyMarkup();
        m_asking = false;
    }
    for (Message& waiting : std::exchange(m_waiting, {}))
        m_tasks.start(send(std::move(waiting)));
}

QCoro::Task<> FreedesktopNotifier::send(Message message) {
    // A server that reads markup in bodies would take a volume name's "<" as a tag.
    const QString text = m_bodyMarkup.value_or(true) ? message.body.toHtmlEscaped() : message.body;
    QDBusMessage notify =
        QDBusMessage::createMethodCall(service, path, service, QStringLiteral("Notify"));
    // replaces_id 0: always a new notification; -1: the server's own timeout. The desktop-entry
    // hint lets the server show it under the installed application's name and icon. The
    // "default" action is the one a click on the notification itself takes.
    const QVariantMap hints{
        {QStringLiteral("desktop-entry"), QLatin1String(AppIdentity::desktopId)}};
    const QStringList actions =
        message.open ? QStringList{defaultAction, message.openLabel} : QStringList();
    notify << QStringLiteral("Tarnwick") << uint(0) << QStringLiteral("drive-removable-media")
           << message.title << text << actions << hints << int(-1);
    if (!message.open) {
        QDBusConnection::sessionBus().send(notify);
        co_return;
    }
    // The server's number for the notification tells whose action the user picked.
    const QDBusMessage answer = co_await call(notify);
    const QDBusReply<uint> reply(answer);
    if (reply.isValid()) m_actions->opens.insert(reply.value(), message.open);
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
