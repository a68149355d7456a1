#pragma once

#include "EditedFiles.h"
#include "Holder.h"
#include "KernelHolder.h"
#include "ProcInfo.h"

#include <QCoroTask>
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

// What holds a whole disk (kernel name, "sdb"), awaited: how the backend waits for the system is
// its business. What each call means is said on BlockingDiskHolders, whose answers these are.
class DiskHolders {
  public:
    virtual ~DiskHolders() = default;
    virtual QCoro::Task<DiskHolding> find(QString disk) const = 0;
    virtual QCoro::Task<QList<KernelHolder>> kernel(QString disk) const = 0;
    virtual QCoro::Task<std::optional<DiskHolding>> atMountPoint(QString mountPoint) const = 0;
    // Known without asking anything.
    virtual bool findsOpenFiles() const = 0;
    virtual QCoro::Task<std::optional<ProcessTable>> processTable() const = 0;
    // The documents under mountPoint that the user's processes may be editing without holding
    // them open; none where the system cannot tell.
    virtual QCoro::Task<QList<EditedFile>> editedFiles(QString mountPoint) const {
        Q_UNUSED(mountPoint);
        co_return {};
    }
};
