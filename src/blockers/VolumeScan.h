#pragma once

#include "OpenFiles.h"
#include "ProcessTable.h"
#include "platform/DiskHolders.h"
#include "platform/EditedFiles.h"
#include "platform/KernelHolder.h"

// The holders of a volume and the process table, taken together (by ScanTasks).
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
    // Documents there that the user's processes may be editing without holding them open.
    QList<EditedFile> edited;
    // What the tools' onTable read from the process table, when the scan was given one.
    CpuReadings tableReadings;
};
