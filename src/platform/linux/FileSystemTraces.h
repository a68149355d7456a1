#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// What the kernel shows every user of the file systems it still keeps for a disk, mounted here,
// mounted elsewhere or detached lazily: most drivers publish each live file system under /sys/fs
// or /proc/fs until its last user lets go.
namespace FileSystemTraces {

struct Trace {
    QString type;   // "ext4", "xfs", "f2fs", "btrfs", "ntfs3"
    QString device; // the kernel name of the block device it lives on: "loop3p1"
    QString fsid;   // btrfs: the file system's UUID, as /sys/fs/btrfs names it
    bool operator==(const Trace&) const = default;
};

// The live file systems on any of the block devices (kernel names of a disk and its partitions).
QList<Trace> alive(const QStringList& blockNames, const QString& sysRoot = QStringLiteral("/sys"),
                   const QString& procRoot = QStringLiteral("/proc"));

// Whether a file system of this type (as blkid names it) leaves a trace while it lives: one that
// alive() reads, or a program of its own whose command line names the device (FUSE).
bool traceable(const QString& type);

// The first word of statfs's f_fsid for files of a btrfs file system with this UUID (in any
// subvolume whose id fits 32 bits), which is how its files are told from others' when their
// device numbers, one per subvolume, say nothing. Nothing for a text that is no UUID.
std::optional<quint32> btrfsFsidWord(const QString& uuid);

} // namespace FileSystemTraces
