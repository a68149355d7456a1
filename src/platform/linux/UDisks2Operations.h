#pragma once

#include "UDisks2Objects.h"
#include "platform/DiskOutcome.h"

#include <QCoroTask>
#include <chrono>

// What Tarnwick asks of the UDisks2 service on the system bus, one device at a time, each call
// awaited on the caller's thread. Failures keep the service's error name and words.
namespace UDisks2 {

// How long an unmount or mount may take: the service writes out what the file system still holds
// in memory first, which on a slow drive can take minutes.
constexpr std::chrono::milliseconds diskCallTimeout{120000};
// What an unmount or mount waits for the service's answer: diskCallTimeout, or the milliseconds
// of TARNWICK_DISK_SERVICE_TIMEOUT_MS when that is a positive whole number (for tests, which
// cannot wait minutes). A call that gets no answer in time fails with D-Bus's NoReply error,
// "org.freedesktop.DBus.Error.NoReply": the service may still be at work.
std::chrono::milliseconds diskCallWait();

// Unmounts one mount of a file system (the service takes the first of its mount points).
QCoro::Task<DiskOutcome> unmount(Block block, bool force);
// Mounts a file system where the service chooses; a success says where.
QCoro::Task<DiskOutcome> mount(Block block);

// Locks an unlocked encrypted container: its cleartext device goes away.
QCoro::Task<DiskOutcome> lock(Block container);
// Unlocks an encrypted container with a passphrase, which goes to the service and nowhere else.
// A passphrase the container does not take fails with DiskFailure::wrongPassphrase.
QCoro::Task<DiskOutcome> unlock(Block container, QString passphrase);
// Whether a failed unlock says the passphrase was wrong: the service has no error of its own for
// it and passes the words of cryptsetup or libblockdev on.
bool saysWrongPassphrase(const QString& message);
// Powers a drive off (by object path): the service refuses while any device of it, or of a
// sibling drive such as another slot of the same card reader, is in use.
QCoro::Task<DiskOutcome> powerOff(QString drive);

// How long the service may take to open a device: it only opens and closes it.
constexpr std::chrono::milliseconds openDeviceTimeout{10000};

// What an exclusive open of a whole disk through the service found.
enum class ExclusiveOpen {
    free,       // the open succeeded: nothing claims the disk
    claimed,    // the kernel refused it as busy
    notAllowed, // the service's policy does not let this user open devices
    unknown,    // no such disk, no service, or another failure
};

// Asks the service to open the whole disk (by kernel name) exclusively, which it may allow a
// user who cannot open the device node; the descriptor is closed again at once.
QCoro::Task<ExclusiveOpen> openExclusively(QString disk);

} // namespace UDisks2
