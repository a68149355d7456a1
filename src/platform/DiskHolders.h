#pragma once

#include "Holder.h"
#include "KernelHolder.h"
#include "ProcInfo.h"

#include <optional>

// Something that shows a disk in use although no process of ours can be named as the holder:
// only its traces in /sys and /proc, which every user may read, tell of it.
struct DiskSign {
    enum class Kind {
        fileSystemOpen, // the kernel still keeps a file system of the disk (what: "loop3 (btrfs)")
        mountedElsewhere, // another user's process mounts it in a namespace of its own (what: the
                          // mount point there)
        deviceNamed,      // another user's process names the disk's device on its command line: a
                          // file system's own program (ntfs-3g), fsck, an imaging tool (what: the
                          // device)
    };
    Kind kind = Kind::fileSystemOpen;
    int pid = 0;     // the process, where there is one
    QString command; // its name
    QString what;
    bool operator==(const DiskSign&) const = default;
};

// Everything that holds the volumes of a whole disk.
struct DiskHolding {
    QList<Holder> processes;
    QList<KernelHolder> kernel;
    // Processes that could not be looked into (other users', the system's): any of them may
    // hold the disk unseen.
    int unreadable = 0;
    std::optional<QString> error; // why nothing could be found out; the lists then mean nothing
    QList<DiskSign> signs;
    // The file systems whose being let go leaves no trace to check (vfat, exfat) when one of
    // them was detached lazily: open files there would show nowhere an ordinary user can look.
    QStringList untraceable;
};

// Whether a disk that is no longer mounted here may be unplugged, as far as this user can tell.
struct DiskUse {
    enum class Verdict {
        free,        // nothing claims it
        inUse,       // something claims it: a holder, the kernel or a sign says so
        unconfirmed, // nothing was found, but what was looked at cannot prove it free
    };
    Verdict verdict = Verdict::free;
    // What the verdict was reached from, when it was reached by looking (not by an exclusive
    // open of the device): the holders to show, so they come from the very scan that decided.
    std::optional<DiskHolding> holding;

    bool free() const { return verdict == Verdict::free; }
    static DiskUse judged(DiskHolding holding);
};

// The verdict of what was found: in use when anything holds it or shows it held; unconfirmed
// when the scan failed or a lazily detached file system left no trace to check; else free.
inline DiskUse DiskUse::judged(DiskHolding holding) {
    Verdict verdict = Verdict::free;
    if (holding.error)
        verdict = Verdict::unconfirmed;
    else if (!holding.processes.isEmpty() || !holding.kernel.isEmpty() || !holding.signs.isEmpty())
        verdict = Verdict::inUse;
    else if (!holding.untraceable.isEmpty() && holding.unreadable > 0)
        verdict = Verdict::unconfirmed;
    return {verdict, std::move(holding)};
}

// What holds a whole disk (kernel name, "sdb"), found by the system's own means. Safe to use from
// worker threads.
class DiskHolders {
  public:
    virtual ~DiskHolders() = default;
    // Every process that holds something on the disk's volumes, found by device number, so a
    // file system that was detached lazily still shows who keeps it, the loop devices, swap
    // areas and stacked devices that use it, and the signs of what could not be looked into.
    // Blocks.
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
};
