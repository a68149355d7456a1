#pragma once

#include "platform/DiskUtility.h"

// The disk utility on Linux: volume lookup, whole-disk unmount and mount through UDisks2. The
// drive is never powered off, so it can be mounted again.
class UDisks2DiskUtility final : public DiskUtility {
  public:
    std::optional<VolumeInfo> volumeInfo(const QString& uuid) const override;
    DiskOutcome unmountDisk(const QString& disk) const override;
    DiskOutcome forceUnmountDisk(const QString& disk) const override;
    DiskOutcome mountDisk(const QString& disk) const override;
    DiskUse inUse(const QString& disk) const override;
    QString lookupProblem(const QString& uuid) const override;
    // Linux cannot cut open files off: a forced unmount is a lazy detach.
    bool forceDetachesLazily() const override { return true; }

  private:
    DiskOutcome unmount(const QString& disk, bool force) const;
};
