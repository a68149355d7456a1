#pragma once

#include "MacTools.h"
#include "platform/BlockingDiskHolders.h"

#include <functional>

// What the open-file scan found on one mounted volume, or why it failed.
struct VolumeHolding {
    QList<Holder> holders;
    std::optional<QString> error; // when set, holders is empty and means nothing
};

// Finds every process holding files on the mounted volume at a mount point. Blocks.
using OpenFileScan = std::function<VolumeHolding(const QString& mountPoint)>;

// A disk's holders on macOS: its mounted volumes, as the disk utility lists them, each scanned
// for open files. The scan is handed in by whoever assembles the platform, so the open-file
// reader stays in one place above this layer; the diskutil path is a parameter so a recorded
// stand-in can take its place.
class DiskutilHolders final : public BlockingDiskHolders {
  public:
    explicit DiskutilHolders(OpenFileScan scan,
                             QString program = QLatin1String(MacTools::diskutil));

    // A forced unmount cuts open files off, so no hold outlives the mount: scanning the mounted
    // volumes by path finds every holder there is.
    DiskHolding find(const QString& disk) const override;
    // macOS has no loop devices or swap on an external disk (disk images are attached by a
    // process, which the scan shows, and swap lives on the system volume): nothing to list.
    QList<KernelHolder> kernel(const QString&) const override { return {}; }

  private:
    OpenFileScan m_scan;
    QString m_program;
};
