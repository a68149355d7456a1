#pragma once

#include "OpenFiles.h"
#include "ProcessTable.h"
#include "platform/DiskHolders.h"
#include "platform/KernelHolder.h"

// The holders of a volume and the process table, taken together.
struct VolumeScan {
    QList<Holder> holders;
    ProcessTable table;
    // Why the scan failed: then holders and table are empty and say nothing about the volume.
    std::optional<QString> error;
    // Of a whole disk only: what the kernel holds it with, and how many processes could not be
    // looked into.
    QList<KernelHolder> kernelHolders;
    int unreadable = 0;
};

// Runs lsof and ps side by side (they are independent) and waits for both. Blocks, within the
// tools' limits; call it off the main thread where that matters.
VolumeScan scanVolume(const QString& mountPoint, const ScanTools& tools = {});

// The same for every volume of a whole disk, mounted or detached, by device number, with what
// the system finds holding it.
VolumeScan scanDisk(const QString& disk, const DiskHolders& holders, const ScanTools& tools = {});
