#pragma once

#include "platform/DiskUtility.h"

// The disk utility on Linux: volume lookup, whole-disk unmount and mount, locking and unlocking
// of encrypted volumes and powering drives off, through UDisks2. Its calls to the service are
// awaited on the caller's thread; what blocks (the keyring, the kernel's devices, the scan of
// processes) runs on the thread pool. Each call keeps what it needs: the utility may go first.
class UDisks2DiskUtility final : public DiskUtility {
  public:
    QCoro::Task<std::optional<VolumeInfo>> volumeInfo(QString uuid) const override;
    QCoro::Task<DiskOutcome> unmountDisk(QString disk) const override;
    QCoro::Task<DiskOutcome> forceUnmountDisk(QString disk) const override;
    QCoro::Task<DiskOutcome> mountDisk(QString disk) const override;
    QCoro::Task<DiskOutcome> unlockDisk(QString disk, QString passphrase) const override;
    QCoro::Task<DiskOutcome> powerOffDisk(QString disk) const override;
    QCoro::Task<DiskUse> inUse(QString disk) const override;
    QCoro::Task<QString> lookupProblem(QString uuid) const override;
    // Linux cannot cut open files off: a forced unmount is a lazy detach.
    bool forceDetachesLazily() const override { return true; }
};
