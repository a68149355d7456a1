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
    QList<DiskSign> signs;
};

// Runs lsof and ps side by side (they are independent) and waits for both. Blocks, within the
// tools' limits; call it off the main thread where that matters.
VolumeScan scanVolume(const QString& mountPoint, const ScanTools& tools = {});

// The same for every volume of a whole disk, mounted or detached, by device number, with what
// the system finds holding it.
VolumeScan scanDisk(const QString& disk, const DiskHolders& holders, const ScanTools& tools = {});
// The same for what was already found to hold a disk (by the look that judged it), so the holders
// shown are the ones that decided; only the process table is taken now.
VolumeScan scanFound(DiskHolding holding, const ScanTools& tools = {});
