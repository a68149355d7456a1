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

// Every process that holds something on the volumes of a whole disk (kernel name, "sdb"),
// found by device number, so a file system that was detached lazily still shows who keeps it,
// and the loop devices, swap areas and stacked devices that use it. Blocks.
DiskHolding diskHolders(const QString& disk);

// Only the loop devices, swap areas and stacked devices that use the disk.
QList<KernelHolder> kernelHolders(const QString& disk);
