#include "UDisks2Operations.h"

#include <QDBusMessage>
#include <algorithm>
#include <cstring>
#include <fcntl.h>

namespace {

const QString service = QStringLiteral("org.freedesktop.UDisks2");
const QString filesystemInterface = QStringLiteral("org.freedesktop.UDisks2.Filesystem");

QDBusMessage call(const QString& objectPath, const QString& interface, const QString& method,
                  const QVariantList& arguments, int timeoutMs) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, objectPath, interface, method);
    message.setArguments(arguments);
    return QDBusConnection::systemBus().call(message, QDBus::Block, timeoutMs);
}

// A reply as an outcome; a success says what the reply's first argument says, if anything.
DiskOutcome outcomeOf(const QDBusMessage& reply) {
    if (reply.type() == QDBusMessage::ReplyMessage)
        return DiskOutcome::success(reply.arguments().value(0).toString());
    return DiskOutcome::failure(reply.errorMessage(), reply.errorName());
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
    return outcomeOf(call(block.objectPath, filesystemInterface, QStringLiteral("Unmount"),
                          {withoutPrompt({{QStringLiteral("force"), force}})},
                          int(diskCallWait().count())));
}

DiskOutcome UDisks2::mount(const Block& block) {
    return outcomeOf(call(block.objectPath, filesystemInterface, QStringLiteral("Mount"),
                          {withoutPrompt({})}, int(diskCallWait().count())));
}

UDisks2::ExclusiveOpen UDisks2::openExclusively(const QString& disk) {
    const QList<Block> all = blocks();
    const auto whole = std::find_if(all.begin(), all.end(),
                                    [&disk](const Block& b) { return b.kernelName() == disk; });
    if (whole == all.end()) return ExclusiveOpen::unknown;
    const QDBusMessage reply =
        call(whole->objectPath, QStringLiteral("org.freedesktop.UDisks2.Block"),
             QStringLiteral("OpenDevice"),
             {QStringLiteral("r"), withoutPrompt({{QStringLiteral("flags"), int(O_EXCL)}})}, 10000);
    if (reply.type() == QDBusMessage::ReplyMessage) return ExclusiveOpen::free; // fd closes here
    if (reply.errorName().startsWith(QLatin1String("org.freedesktop.UDisks2.Error.NotAuthorized")))
        return ExclusiveOpen::notAllowed;
    // The service reports the kernel's refusal in the words of strerror, untranslated.
    if (reply.errorMessage().contains(QLatin1String(::strerror(EBUSY))))
        return ExclusiveOpen::claimed;
    return ExclusiveOpen::unknown;
}
