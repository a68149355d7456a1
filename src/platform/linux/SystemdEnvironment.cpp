#include "SystemdEnvironment.h"

#include <QCoroDBusPendingCall>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFileInfo>
#include <chrono>

namespace {

const QString systemd = QStringLiteral("org.freedesktop.systemd1");
// The service manager answers at once or not at all; a detach waits for it.
constexpr std::chrono::milliseconds answerWithin{5000};

// Asks for a property of the service manager's object at path.
QDBusMessage propertyGet(const QString& path, const QString& interface, const QString& name) {
    QDBusMessage get = QDBusMessage::createMethodCall(
        systemd, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << interface << name;
    return get;
}

// A list property, read over the bus: no systemctl to start. Empty when the manager does not
// answer, the unit has no such property or there is no bus. Arguments come in named: g++ 12
// destroys some temporaries of a co_await operand twice.
QCoro::Task<QStringList> listProperty(QDBusConnection bus, QDBusMessage get) {
    if (!bus.isConnected()) co_return QStringList();
    QDBusPendingCall pending = bus.asyncCall(get, int(answerWithin.count()));
    const QDBusMessage reply = co_await pending;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return QStringList();
    co_return reply.arguments().first().value<QDBusVariant>().variant().toStringList();
}

// The value an environment list ("NAME=value", as the manager keeps it) gives variable.
QString valueIn(const QStringList& environment, const QString& variable) {
    const QString prefix = variable + u'=';
    for (const QString& assignment : environment)
        if (assignment.startsWith(prefix)) return assignment.mid(prefix.size());
    return {};
}

// The object path of a unit: systemd's escape of its name, every byte but letters and digits as
// _ and two hexadecimal digits.
QString unitPath(const QString& unit) {
    QString path = QStringLiteral("/org/freedesktop/systemd1/unit/");
    for (const char c : unit.toUtf8()) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            path += QLatin1Char(c);
        else
            path += QStringLiteral("_%1").arg(uchar(c), 2, 16, QLatin1Char('0'));
    }
    return path;
}

// Whether the user has a session bus to ask: without one, the bus library would try to start
// one of its own.
bool sessionBusThere() {
    return qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS") ||
           (qEnvironmentVariableIsSet("XDG_RUNTIME_DIR") &&
            QFileInfo::exists(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/bus")));
}

} // namespace

QCoro::Task<QString> SystemdEnvironment::value(QString variable, QString service) const {
    if (sessionBusThere()) {
        const QDBusConnection session = QDBusConnection::sessionBus();
        const QDBusMessage get = propertyGet(QStringLiteral("/org/freedesktop/systemd1"),
                                             QStringLiteral("org.freedesktop.systemd1.Manager"),
                                             QStringLiteral("Environment"));
        const QStringList user = co_await listProperty(session, get);
        const QString set = valueIn(user, variable);
        if (!set.trimmed().isEmpty()) co_return set;
    }
    const QDBusConnection system = QDBusConnection::systemBus();
    const QDBusMessage get = propertyGet(unitPath(service + QStringLiteral(".service")),
                                         QStringLiteral("org.freedesktop.systemd1.Service"),
                                         QStringLiteral("Environment"));
    const QStringList unit = co_await listProperty(system, get);
    co_return valueIn(unit, variable);
}
