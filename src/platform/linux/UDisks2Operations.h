#pragma once

#include "UDisks2Objects.h"
#include "platform/DiskOutcome.h"

// What Tarnwick asks of the UDisks2 service on the system bus, one device at a time. Failures
// keep the service's error name and words.
namespace UDisks2 {

// Unmounts one mount of a file system (the service takes the first of its mount points).
DiskOutcome unmount(const Block& block, bool force);
// Mounts a file system where the service chooses; a success says where.
DiskOutcome mount(const Block& block);

// What an exclusive open of a whole disk through the service found.
enum class ExclusiveOpen {
    free,       // the open succeeded: nothing claims the disk
    claimed,    // the kernel refused it as busy
    notAllowed, // the service's policy does not let this user open devices
    unknown,    // no such disk, no service, or another failure
};

// Asks the service to open the whole disk (by kernel name) exclusively, which it may allow a
// user who cannot open the device node; the descriptor is closed again at once.
ExclusiveOpen openExclusively(const QString& disk);

} // namespace UDisks2
