#pragma once

#include "platform/BlockingDiskUtility.h"

// The disk utility on Linux: volume lookup, whole-disk unmount and mount, locking and unlocking
// of encrypted volumes and powering drives off, through UDisks2.
class UDisks2DiskUtility final : public BlockingDiskUtility {
  public:
    std::optional<VolumeInfo> volumeInfo(const QString& uuid) const override;
    DiskOutcome unmountDisk(const QString& disk) const override;
    DiskOutcome forceUnmountDisk(const QString& disk) const override;
    DiskOutcome mountDisk(const QString& disk) const override;
    DiskOutcome unlockDisk(const QString& disk, const QString& passphrase) const override;
    DiskOutcome powerOffDisk(const QString& disk) const override;
    DiskUse inUse(const QString& disk) const override;
    QString lookupProblem(const QString& uuid) const override;
    // Linux cannot cut open files off: a forced unmount is a lazy detach.
    bool forceDetachesLazily() const override { return true; }

  private:
    DiskOutcome unmount(const QString& disk, bool force) const;
};
