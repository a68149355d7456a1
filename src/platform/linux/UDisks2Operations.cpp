/*
 * Sends UDisks2's method calls over the system bus and turns the replies into outcomes. Each
 * operation builds a message with request, adds the no-prompt option, awaits the reply through
 * call and reads it, mostly with outcomeOf, which sorts errors through failureOf. Unlocking and
 * the exclusive open first look at the reply themselves, since their answers need more than the
 * error's name. No operation retries or prepares another, so unmounting before a lock, and locking
 * before a power-off, is up to the caller.
 */
#include "UDisks2Operations.h"

#include "UDisks2Cache.h"
#include "UDisks2Names.h"

#include <QCoroDBusPendingCall>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <algorithm>
#include <fcntl.h>

namespace Names = UDisks2::Names;

namespace {

// Arguments must be in the order of the method's D-Bus signature; the options map goes last in the
// calls here.
QDBusMessage request(const QString& objectPath, const QString& interface, const QString& method,
                     const QVariantList& arguments) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(Names::service, objectPath, interface, method);
    message.setArguments(arguments);
    return message;
}

// Requests are passed in named: g++ 12 destroys some temporaries of a co_await operand twice.
QCoro::Task<QDBusMessage> call(QDBusMessage message, std::chrono::milliseconds timeout) {
    // When the timeout passes, the reply is a NoReply error, though the service may still complete
    // the work afterwards.
    QDBusPendingCall pending =
        QDBusConnection::systemBus().asyncCall(message, int(timeout.count()));
    co_return co_await pending;
}

// Why the service or the bus refused a call, by the error's name.
DiskFailure failureOf(const QDBusMessage& reply) {
    const QString name = reply.errorName();
    // These two names are tested before reachOf, which knows neither and would make them plain
    // refusals. The prefix match also takes in the longer forms, such as NotAuthorizedCanObtain.
    if (name == Names::deviceBusy) return DiskFailure::busy;
    if (name.startsWith(Names::notAuthorized)) return DiskFailure::notAuthorized;
    switch (UDisks2::reachOf(name)) {
    // Reach::busy is a service that did not answer in time, not a device in use, hence noReply.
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
    // Mount replies with the mount path, which becomes the text; Unmount replies with nothing,
    // which gives an empty one.
    if (reply.type() == QDBusMessage::ReplyMessage)
        return DiskOutcome::success(reply.arguments().value(0).toString());
    return DiskOutcome::failure(reply.errorMessage(), failureOf(reply));
}

// Never a password prompt: Tarnwick acts only where the user may act without one.
QVariantMap withoutPrompt(QVariantMap options) {
    // Where a password would be needed, the service then answers with a NotAuthorized error
    // instead of asking.
    options.insert(QStringLiteral("auth.no_user_interaction"), true);
    return options;
}

} // namespace

// Unlike lookupWait, this has no upper limit: a setting of 60000 waits the full minute.
std::chrono::milliseconds UDisks2::diskCallWait() {
    return waitSetting().value_or(diskCallTimeout);
}

QCoro::Task<DiskOutcome> UDisks2::unmount(Block block, bool force) {
    const QDBusMessage asked =
        request(block.objectPath, Names::filesystem, QStringLiteral("Unmount"),
                {withoutPrompt({{QStringLiteral("force"), force}})});
    const QDBusMessage reply = co_await call(asked, diskCallWait());
    co_return outcomeOf(reply);
}

QCoro::Task<DiskOutcome> UDisks2::mount(Block block) {
    const QDBusMessage asked =
        request(block.objectPath, Names::filesystem, QStringLiteral("Mount"), {withoutPrompt({})});
    const QDBusMessage reply = co_await call(asked, diskCallWait());
    co_return outcomeOf(reply);
}

// Takes the encrypted container, not its cleartext device. The service refuses while the cleartext
// is in use, so its file system has to be unmounted first.
QCoro::Task<DiskOutcome> UDisks2::lock(Block container) {
    const QDBusMessage asked = request(container.objectPath, Names::encrypted,
                                       QStringLiteral("Lock"), {withoutPrompt({})});
    const QDBusMessage reply = co_await call(asked, diskCallWait());
    co_return outcomeOf(reply);
}

// The first phrase is the general text for EPERM, so this is meaningful only for the reply to an
// unlock.
bool UDisks2::saysWrongPassphrase(const QString& message) {
    // libblockdev 2 passes the kernel's EPERM on, libblockdev 3 and cryptsetup say it in words.
    static const QStringList words{QStringLiteral("Operation not permitted"),
                                   QStringLiteral("Incorrect passphrase"),
                                   QStringLiteral("No key available")};
    return std::any_of(words.begin(), words.end(), [&message](const QString& w) {
        return message.contains(w, Qt::CaseInsensitive);
    });
}

QCoro::Task<DiskOutcome> UDisks2::unlock(Block container, QString passphrase) {
    const QDBusMessage asked = request(container.objectPath, Names::encrypted,
                                       QStringLiteral("Unlock"), {passphrase, withoutPrompt({})});
    const QDBusMessage reply = co_await call(asked, diskCallWait());
    // The reply holds the object path of the new cleartext device, unpacked here because outcomeOf
    // reads plain strings.
    if (reply.type() == QDBusMessage::ReplyMessage)
        co_return DiskOutcome::success(
            qdbus_cast<QDBusObjectPath>(reply.arguments().value(0)).path());
    // This has to come before outcomeOf, which goes by the error's name and would not tell a wrong
    // passphrase from other refusals.
    if (saysWrongPassphrase(reply.errorMessage()))
        co_return DiskOutcome::failure(reply.errorMessage(), DiskFailure::wrongPassphrase);
    co_return outcomeOf(reply);
}

// The drive is given by object path, as in Block::drive, not by kernel name.
QCoro::Task<DiskOutcome> UDisks2::powerOff(QString drive) {
    const QDBusMessage asked =
        request(drive, Names::drive, QStringLiteral("PowerOff"), {withoutPrompt({})});
    const QDBusMessage reply = co_await call(asked, diskCallWait());
    co_return outcomeOf(reply);
}

// Probes whether the kernel grants an exclusive open of the whole disk. The claim is not kept, so
// "free" holds only for the moment of asking.
QCoro::Task<UDisks2::ExclusiveOpen> UDisks2::openExclusively(QString disk) {
    const BlocksRead all = co_await Cache::blocks();
    const auto whole = std::find_if(all.blocks.begin(), all.blocks.end(),
                                    [&disk](const Block& b) { return b.kernelName() == disk; });
    // A failed read leaves the list empty, so it too ends as unknown.
    if (whole == all.blocks.end()) co_return ExclusiveOpen::unknown;
    // On a block device O_EXCL makes the kernel refuse with EBUSY while a mount or another
    // exclusive holder has it.
    const QDBusMessage asked =
        request(whole->objectPath, Names::block, QStringLiteral("OpenDevice"),
                {QStringLiteral("r"), withoutPrompt({{QStringLiteral("flags"), int(O_EXCL)}})});
    const QDBusMessage reply = co_await call(asked, openDeviceTimeout);
    if (reply.type() == QDBusMessage::ReplyMessage) co_return ExclusiveOpen::free; // fd closes here
    if (reply.errorName().startsWith(Names::notAuthorized)) co_return ExclusiveOpen::notAllowed;
    // The kernel's refusal is recognised by the message text, not by the error's name.
    if (saysBusy(reply.errorMessage())) co_return ExclusiveOpen::claimed;
    co_return ExclusiveOpen::unknown;
}
