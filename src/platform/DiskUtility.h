#pragma once

#include "Shell.h"

#include <QVariantMap>
#include <optional>

// The disk utility's four command forms. A disk is named by its whole-disk identifier.
class DiskUtility {
  public:
    virtual ~DiskUtility() = default;
    // What the system knows of a volume (by UUID) or device; nothing when it knows none. Of the
    // answer only "MountPoint", "ParentWholeDisk", "DeviceIdentifier" and "VolumeName" are read.
    virtual std::optional<QVariantMap> info(const QString& identifier) const = 0;
    // Every volume of the whole disk at once; status 0 on success, else the tool's explanation.
    virtual ShellResult unmountDisk(const QString& disk) const = 0;
    // The same, with open files no obstacle.
    virtual ShellResult forceUnmountDisk(const QString& disk) const = 0;
    virtual ShellResult mountDisk(const QString& disk) const = 0;
    // Whether something still claims the whole disk although none of its volumes is mounted
    // here: a file system detached lazily but still open, a mount in another namespace, an
    // open of the device itself, a loop device, swap area or device built on it. Only a disk
    // that is not in use is safe to unplug.
    virtual bool inUse(const QString& disk) const = 0;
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
