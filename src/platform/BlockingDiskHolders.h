#pragma once

#include "DiskHolders.h"

// What holds a whole disk (kernel name, "sdb"), found by the system's own means, by calls that
// block. Safe to use from worker threads. The program awaits it as DiskHolders through
// PooledDiskHolders; command-line modes and tests may call it directly.
class BlockingDiskHolders {
  public:
    virtual ~BlockingDiskHolders() = default;
    // Every process that holds something on the disk's volumes, found by device number, so a
    // file system that was detached lazily still shows who keeps it, the loop devices, swap
    // areas and stacked devices that use it, and the signs of what could not be looked into.
    virtual DiskHolding find(const QString& disk) const = 0;
    // Only the loop devices, swap areas and stacked devices that use the disk.
    virtual QList<KernelHolder> kernel(const QString& disk) const = 0;

    // Where the system can be read directly, the scans ask it rather than lsof and ps; where it
    // cannot, these give nothing and the tools are run.

    // Every process that holds something on the file system mounted at mountPoint, found by
    // device number as find() finds them (processes only: no kernel holders, no signs).
    virtual std::optional<DiskHolding> atMountPoint(const QString& mountPoint) const {
        Q_UNUSED(mountPoint);
        return std::nullopt;
    }
    // Whether find() finds every process lsof would list at the mount point of one of the disk's
    // volumes, so that for a mounted volume lsof need not run besides it.
    virtual bool findsOpenFiles() const { return false; }
    // Every process on the machine, with the figures ps gives.
    virtual std::optional<ProcessTable> processTable() const { return std::nullopt; }
    // The documents under mountPoint that the user's processes may be editing without holding
    // them open, from their command lines and the editors' lock and swap files.
    virtual QList<EditedFile> editedFiles(const QString& mountPoint) const {
        Q_UNUSED(mountPoint);
        return {};
    }
};
