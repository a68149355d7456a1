#include "ApplicationQuit.h"

#include "ProcStat.h"
#include "platform/Workspace.h"

#include <QCoroDBusPendingCall>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QRegularExpression>
#include <chrono>

namespace {

// A local bus answers at once; an application that is busy gets a moment.
constexpr std::chrono::milliseconds callTimeout{2000};

const QString quitAction = QStringLiteral("quit");

QCoro::Task<QDBusMessage> call(QDBusMessage message) {
    // Never start an application just to ask it to quit.
    message.setAutoStartService(false);
    const QDBusPendingCall pending =
        QDBusConnection::sessionBus().asyncCall(message, int(callTimeout.count()));
    co_return co_await pending;
}

bool isAnswer(const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool isProcessOrDescendant(int candidate, int pid) {
    for (int i = 0; i < ancestorLimit && candidate > 1; ++i) {
        if (candidate == pid) return true;
        candidate = ProcStat::parentOf(candidate);
    }
    return false;
}

QCoro::Task<bool> ownedBy(QString name, int pid) {
    QDBusMessage owner = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"));
    owner << name;
    const QDBusMessage reply = co_await call(owner);
    // Another instance, or anything else that took the name, is not this application.
    co_return isAnswer(reply) &&
        isProcessOrDescendant(int(reply.arguments().value(0).toUInt()), pid);
}

QCoro::Task<bool> listsQuit(QString name) {
    const QDBusMessage reply = co_await call(
        QDBusMessage::createMethodCall(name, ApplicationQuit::objectPath(name),
                                       QStringLiteral("org.gtk.Actions"), QStringLiteral("List")));
    co_return isAnswer(reply) && reply.arguments().value(0).toStringList().contains(quitAction);
}

} // namespace

QString ApplicationQuit::objectPath(const QString& appId) {
    QString path = u'/' + appId;
    path.replace(u'.', u'/').replace(u'-', u'_');
    return path;
}

bool ApplicationQuit::isApplicationId(const QString& appId) {
    // Two or more elements of letters, digits, '_' and '-', none starting with a digit.
    static const QRegularExpression valid(
        QStringLiteral("^[A-Za-z_-][A-Za-z0-9_-]*(\\.[A-Za-z_-][A-Za-z0-9_-]*)+$"));
    return appId.size() <= 255 && valid.match(appId).hasMatch();
}

QCoro::Task<ApplicationQuit::Route> ApplicationQuit::routeOf(QString appId, bool dbusActivatable,
                                                             int pid) {
    if (!isApplicationId(appId) || !QDBusConnection::sessionBus().isConnected())
        co_return Route::none;
    // One await per statement: g++ 12 mishandles co_await inside a short-circuit expression.
    const bool owned = co_await ownedBy(appId, pid);
    if (!owned) co_return Route::none;
    const bool offersQuit = co_await listsQuit(appId);
    if (!offersQuit) co_return Route::none;
    co_return dbusActivatable ? Route::freedesktopApplication : Route::gtkActions;
}

QCoro::Task<bool> ApplicationQuit::ask(QString appId, Route route) {
    if (route == Route::none) co_return false;
    const bool viaApplication = route == Route::freedesktopApplication;
    QDBusMessage activate = QDBusMessage::createMethodCall(
        appId, objectPath(appId),
        viaApplication ? QStringLiteral("org.freedesktop.Application")
                       : QStringLiteral("org.gtk.Actions"),
        viaApplication ? QStringLiteral("ActivateAction") : QStringLiteral("Activate"));
    activate << quitAction << QVariantList() << QVariantMap();
    const QDBusMessage reply = co_await call(activate);
    if (isAnswer(reply)) co_return true;
    co_return reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
        reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.Timeout");
}
