#pragma once

#include "DiskHolders.h"
#include "DiskOutcome.h"
#include "VolumeInfo.h"

#include <optional>

// A disk utility whose calls block until the tool or service answers: what a backend translates
// its tool's or service's own dialect with. The program awaits it as a DiskUtility through
// PooledDiskUtility; command-line modes and tests may call it directly.
class BlockingDiskUtility {
  public:
    virtual ~BlockingDiskUtility() = default;
    // The volume that carries this UUID as the system sees it now, its uuid the caller's text;
    // nothing when no attached volume carries it (or the lookup cannot tell which one does).
    virtual std::optional<VolumeInfo> volumeInfo(const QString& uuid) const = 0;
    // Every volume of the whole disk at once.
    virtual DiskOutcome unmountDisk(const QString& disk) const = 0;
    // The same, with open files no obstacle.
    virtual DiskOutcome forceUnmountDisk(const QString& disk) const = 0;
    // Every volume of the whole disk. Success is the tool's word; whether a volume really is
    // mounted is for a fresh lookup to say.
    virtual DiskOutcome mountDisk(const QString& disk) const = 0;
    // Unlocks the disk's locked encrypted volumes with the passphrase, which is passed to the
    // system and kept nowhere; a passphrase that does not fit fails with
    // DiskFailure::wrongPassphrase and leaves them locked. An empty one asks the desktop's
    // keyring, and fails with DiskFailure::passphraseNeeded where it remembers none. Nothing
    // locked is a success.
    virtual DiskOutcome unlockDisk(const QString& disk, const QString& passphrase) const {
        Q_UNUSED(disk)
        Q_UNUSED(passphrase)
        return DiskOutcome::failed(DiskFailure::cannotUnlockHere);
    }
    // Powers the drive of an unmounted, released disk off; it then disappears until it is
    // plugged in again. Refused where the drive cannot be powered off or is still in use.
    virtual DiskOutcome powerOffDisk(const QString& disk) const {
        Q_UNUSED(disk)
        return DiskOutcome::failed(DiskFailure::cannotPowerOffHere);
    }
    // Whether something still claims the whole disk although none of its volumes is mounted
    // here: a file system detached lazily but still open, a mount in another namespace, an
    // open of the device itself, a loop device, swap area or device built on it. Only a disk
    // that is free is safe to unplug; one whose use cannot be settled is not.
    virtual DiskUse inUse(const QString& disk) const = 0;
    // Why a lookup of this volume cannot be trusted right now (the disk service does not
    // answer, or more than one attached volume carries the UUID), said so the user can act;
    // empty when it can. An empty UUID asks about the service alone.
    virtual QString lookupProblem(const QString& uuid) const {
        Q_UNUSED(uuid)
        return {};
    }
    // Whether the forced unmount only detaches the file systems and leaves them in use until
    // the last holder lets go (Linux), rather than cutting the holders off (macOS).
    virtual bool forceDetachesLazily() const { return false; }
};
