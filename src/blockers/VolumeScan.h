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
    // What the tools' onTable read from the process table, when the scan was given one.
    CpuReadings tableReadings;
};

// Every scan takes the holders and, side by side, the process table. Where the system can be
// read directly (DiskHolders says so), both come from it; elsewhere lsof and ps are run. Each
// blocks, within the tools' limits; call it off the main thread where that matters.

// The holders of the file system mounted at mountPoint, by lsof and ps.
VolumeScan scanVolume(const QString& mountPoint, const ScanTools& tools = {});
// The same, found the system's way where it has one.
VolumeScan scanVolume(const QString& mountPoint, const DiskHolders& holders,
                      const ScanTools& tools = {});

// The holders of a mounted volume, with what the unmount of its whole disk will meet beyond
// them: holders found by device number (on other volumes of the disk, in other subvolumes, in
// other namespaces), mounts elsewhere, and what the kernel holds the disk with.
VolumeScan scanMounted(const QString& mountPoint, const QString& disk, const DiskHolders& holders,
                       const ScanTools& tools = {});

// The same for every volume of a whole disk, mounted or detached, by device number, with what
// the system finds holding it.
VolumeScan scanDisk(const QString& disk, const DiskHolders& holders, const ScanTools& tools = {});
// The same for what was already found to hold a disk (by the look that judged it), so the holders
// shown are the ones that decided; only the process table is taken now.
VolumeScan scanFound(DiskHolding holding, const DiskHolders& holders, const ScanTools& tools = {});
