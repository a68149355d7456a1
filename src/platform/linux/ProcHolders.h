#pragma once

#include "platform/BlockingDiskHolders.h"

#include <QByteArrayView>
#include <QSet>
#include <optional>

// Holders of a file system found through /proc by device number, so they are found even after
// the file system was detached lazily and no path leads to it any more.
//
// A device number is a file system's st_dev. For file systems on a block device (ext4, vfat,
// exfat, xfs, ntfs3) that is the device's own number, the one deviceNumbersOfDisk returns; btrfs
// gives every subvolume its own anonymous number and FUSE file systems have one of their own:
// those are found through the mounts that name the device and, for btrfs, the file system id.
// Memory-mapped files of a subvolume that no mount shows and no descriptor leads to are missed
// (the mapping table gives only the device number). Overlay file systems are not followed.
// Descriptors of threads that unshared their descriptor table are not looked at.
namespace ProcHolders {

// statfs's f_type of btrfs and of FUSE file systems.
constexpr unsigned long btrfsMagic = 0x9123683e;
constexpr unsigned long fuseMagic = 0x65735546;

// What a scan looks for: the device numbers of a disk and its partitions, and what else tells
// the files of its file systems. A mount of one of the devices (by device number or by naming the
// device as its source) adds the mount's own device number, which btrfs and FUSE file systems
// have; files of btrfs subvolumes that are not mounted by themselves are told by their file
// system id.
struct Target {
    Target(QSet<quint64> d = {}, QList<quint32> fsids = {})
        : devices(std::move(d)), btrfsFsids(std::move(fsids)) {}
    QSet<quint64> devices;
    QList<quint32> btrfsFsids; // see FileSystemTraces::btrfsFsidWord
};

// Every process but ownPid that holds something on a file system of the target: open
// descriptors (fd "N", access from the descriptor's flags; the device itself counts), its current
// and root directory ("cwd", "rtd"), its program ("txt"), memory-mapped files ("mem"), and a
// mount of one of them in a mount namespace other than ours ("mnt", the mount point as path).
// Paths are the kernel's, a deleted file's with " (deleted)" after it; a lazily detached file
// system's are relative to its own root. Processes in lsof's order (ascending pid); a process
// that cannot be read is skipped.
QList<Holder> scan(const Target& target, int ownPid,
                   const QString& procRoot = QStringLiteral("/proc"));

// What scan finds, and what it could not look into.
struct Survey {
    QList<Holder> holders;
    // User-space processes whose holdings could not be read (another user's, without the right
    // to look into them): they may hold the file system unseen. Kernel threads are not counted.
    int unreadable = 0;
    std::optional<QString> error; // procRoot could not be read at all: nothing is known
    // What the processes that could not be read show all the same: a mount of the target in a
    // namespace of their own (their mount table is open to all), and, while nothing mounts it in
    // ours, the target's device named on their command line (open to all too).
    QList<DiskSign> signs;
    // Whether a file system of the target is mounted in our namespace.
    bool mountedHere = false;
    // The target's device numbers with those its mounts and files were found to have.
    QSet<quint64> devices;
};
Survey survey(const Target& target, int ownPid, const QString& procRoot = QStringLiteral("/proc"));

// The kernel names of a whole disk ("loop3") and of its partitions ("loop3p1"), the disk first;
// empty for an unknown disk or a name that is no kernel name.
QStringList blockNamesOfDisk(const QString& disk, const QString& sysRoot = QStringLiteral("/sys"));

// The device numbers of a whole disk (kernel name, "sdb" or "loop3") and of its partitions.
QSet<quint64> deviceNumbersOfDisk(const QString& disk,
                                  const QString& sysRoot = QStringLiteral("/sys"));
// The device numbers of the devices built on the disk or its partitions (an unlocked encrypted
// volume's mapping, LVM, RAID), and on those in turn: the file systems on them are the drive's too.
QSet<quint64> stackedDeviceNumbers(const QString& disk,
                                   const QString& sysRoot = QStringLiteral("/sys"));

// The device number of the file system that holds path, or nothing.
std::optional<quint64> deviceOf(const QString& path);

// "major:minor" as the kernel writes a device number: hexadecimal (base 16) in maps, decimal
// (base 10) in mountinfo and sysfs. Nothing unless both are numbers of that base within 32 bits.
std::optional<quint64> parseDeviceNumber(QByteArrayView text, int base);

// One line of /proc/PID/maps: the device and inode of the mapped file (0 for anonymous memory)
// and its path as the kernel wrote it, a view into the line (see decodePath).
struct MapsLine {
    quint64 device = 0;
    quint64 inode = 0;
    QByteArrayView path;
};
std::optional<MapsLine> parseMapsLine(QByteArrayView line);

// One line of /proc/PID/mountinfo: the device of the mounted file system and the mount point as
// the kernel wrote it, a view into the line (see decodePath).
struct MountLine {
    quint64 id = 0; // the same mount has the same id in every namespace that shows it
    quint64 device = 0;
    QByteArrayView root; // what of the file system is mounted: "/" for all of it
    QByteArrayView mountPoint;
    QByteArrayView type;   // the file system's type: "ext4", "fuseblk"
    QByteArrayView source; // what was mounted, as given: "/dev/loop3", "tmpfs"
    // The peer groups it propagates with: "shared:N" (its own) and "master:N" (the one it
    // receives mounts and unmounts from).
    QList<quint64> peerGroups;
};
std::optional<MountLine> parseMountinfoLine(QByteArrayView line);

// The access mode in the "flags:" line of a /proc/PID/fdinfo/N text: 'r', 'w' or 'u'; nothing
// when the line is missing, is not octal, or the mode is none of the three.
std::optional<QChar> accessOfFdinfo(QByteArrayView fdinfo);

// A path from maps or mountinfo with the kernel's octal escapes ("\040") undone.
QString decodePath(QByteArrayView escaped);

} // namespace ProcHolders
