#pragma once

#include "Holder.h"
#include "KernelHolder.h"

#include <optional>

// Everything that holds the volumes of a whole disk.
struct DiskHolding {
    QList<Holder> processes;
    QList<KernelHolder> kernel;
    // Processes that could not be looked into (other users', the system's): any of them may
    // hold the disk unseen.
    int unreadable = 0;
    std::optional<QString> error; // why nothing could be found out; the lists then mean nothing
};

// What holds a whole disk (kernel name, "sdb"), found by the system's own means. Safe to use from
// worker threads.
class DiskHolders {
  public:
    virtual ~DiskHolders() = default;
    // Every process that holds something on the disk's volumes, found by device number, so a
    // file system that was detached lazily still shows who keeps it, and the loop devices, swap
    // areas and stacked devices that use it. Blocks.
    virtual DiskHolding find(const QString& disk) const = 0;
    // Only the loop devices, swap areas and stacked devices that use the disk.
    virtual QList<KernelHolder> kernel(const QString& disk) const = 0;
};
