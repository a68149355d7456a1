#include "UDisks2Operations.h"

#include "UDisks2Names.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <algorithm>
#include <fcntl.h>

namespace Names = UDisks2::Names;

namespace {

QDBusMessage call(const QString& objectPath, const QString& interface, const QString& method,
                  const QVariantList& arguments, int timeoutMs) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(Names::service, objectPath, interface, method);
    message.setArguments(arguments);
    return QDBusConnection::systemBus().call(message, QDBus::Block, timeoutMs);
}

// Why the service or the bus refused a call, by the error's name.
DiskFailure failureOf(const QDBusMessage& reply) {
    const QString name = reply.errorName();
    if (name == Names::deviceBusy) return DiskFailure::busy;
    if (name.startsWith(Names::notAuthorized)) return DiskFailure::notAuthorized;
    switch (UDisks2::reachOf(name)) {
    case UDisks2::Reach::busy:
        return DiskFailure::noReply;
    case UDisks2::Reach::absent:
        return DiskFailure::serviceDown;
    case UDisks2::Reach::answered:
    case UDisks2::Reach::failed:
        break;
    }
    return DiskFailure::refused;
}

// A reply as an outcome; a success says what the reply's first argument says, if anything.
DiskOutcome outcomeOf(const QDBusMessage& reply) {
    if (reply.type() == QDBusMessage::ReplyMessage)
        return DiskOutcome::success(reply.arguments().value(0).toString());
    return DiskOutcome::failure(reply.errorMessage(), failureOf(reply));
}

// Never a password prompt: Tarnwick acts only where the user may act without one.
QVariantMap withoutPrompt(QVariantMap options) {
    options.insert(QStringLiteral("auth.no_user_interaction"), true);
    return options;
}

} // namespace

std::chrono::milliseconds UDisks2::diskCallWait() {
    return waitSetting().value_or(diskCallTimeout);
}

DiskOutcome UDisks2::unmount(const Block& block, bool force) {
    return outcomeOf(call(block.objectPath, Names::filesystem, QStringLiteral("Unmount"),
                          {withoutPrompt({{QStringLiteral("force"), force}})},
                          int(diskCallWait().count())));
}

DiskOutcome UDisks2::mount(const Block& block) {
    return outcomeOf(call(block.objectPath, Names::filesystem, QStringLiteral("Mount"),
                          {withoutPrompt({})}, int(diskCallWait().count())));
}

DiskOutcome UDisks2::lock(const Block& container) {
    return outcomeOf(call(container.objectPath, Names::encrypted, QStringLiteral("Lock"),
                          {withoutPrompt({})}, int(diskCallWait().count())));
}

bool UDisks2::saysWrongPassphrase(const QString& message) {
    // libblockdev 2 passes the kernel's EPERM on, libblockdev 3 and cryptsetup say it in words.
    static const QStringList words{QStringLiteral("Operation not permitted"),
                                   QStringLiteral("Incorrect passphrase"),
                                   QStringLiteral("No key available")};
    return std::any_of(words.begin(), words.end(), [&message](const QString& w) {
        return message.contains(w, Qt::CaseInsensitive);
    });
}

DiskOutcome UDisks2::unlock(const Block& container, const QString& passphrase) {
    const QDBusMessage reply =
        call(container.objectPath, Names::encrypted, QStringLiteral("Unlock"),
             {passphrase, withoutPrompt({})}, int(diskCallWait().count()));
    if (reply.type() == QDBusMessage::ReplyMessage)
        return DiskOutcome::success(qdbus_cast<QDBusObjectPath>(reply.arguments().value(0)).path());
    if (saysWrongPassphrase(reply.errorMessage()))
        return DiskOutcome::failure(reply.errorMessage(), DiskFailure::wrongPassphrase);
    return outcomeOf(reply);
}

DiskOutcome UDisks2::powerOff(const QString& drive) {
    return outcomeOf(call(drive, Names::drive, QStringLiteral("PowerOff"), {withoutPrompt({})},
                          int(diskCallWait().count())));
}

UDisks2::ExclusiveOpen UDisks2::openExclusively(const QString& disk) {
    const QList<Block> all = blocks();
    const auto whole = std::find_if(all.begin(), all.end(),
                                    [&disk](const Block& b) { return b.kernelName() == disk; });
    if (whole == all.end()) return ExclusiveOpen::unknown;
    const QDBusMessage reply =
        call(whole->objectPath, Names::block, QStringLiteral("OpenDevice"),
             {QStringLiteral("r"), withoutPrompt({{QStringLiteral("flags"), int(O_EXCL)}})},
             int(openDeviceTimeout.count()));
    if (reply.type() == QDBusMessage::ReplyMessage) return ExclusiveOpen::free; // fd closes here
    if (reply.errorName().startsWith(Names::notAuthorized)) return ExclusiveOpen::notAllowed;
    if (saysBusy(reply.errorMessage())) return ExclusiveOpen::claimed;
    return ExclusiveOpen::unknown;
}
