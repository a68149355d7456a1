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
};
