#pragma once

#include "DiskHolders.h"
#include "DiskOutcome.h"
#include "VolumeInfo.h"

#include <QCoroTask>
#include <optional>

// The disk utility: volume lookup, and unmount and mount of a whole disk. A disk is named by its
// whole-disk identifier ("disk5", "sdb"). Every call is awaited: how it waits (a thread of its
// own, an asynchronous call) is the backend's business. What each call means is said on
// BlockingDiskUtility, whose answers these are.
class DiskUtility {
  public:
    virtual ~DiskUtility() = default;
    // Its uuid is always the caller's text, in the caller's letter case.
    virtual QCoro::Task<std::optional<VolumeInfo>> volumeInfo(QString uuid) const = 0;
    virtual QCoro::Task<DiskOutcome> unmountDisk(QString disk) const = 0;
    virtual QCoro::Task<DiskOutcome> forceUnmountDisk(QString disk) const = 0;
    virtual QCoro::Task<DiskOutcome> mountDisk(QString disk) const = 0;
    virtual QCoro::Task<DiskOutcome> unlockDisk(QString disk, QString passphrase) const = 0;
    virtual QCoro::Task<DiskOutcome> powerOffDisk(QString disk) const = 0;
    virtual QCoro::Task<DiskUse> inUse(QString disk) const = 0;
    virtual QCoro::Task<QString> lookupProblem(QString uuid) const = 0;
    // Known without asking anything.
    virtual bool forceDetachesLazily() const = 0;
};
