#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <optional>

// A process's mount table (/proc/PID/mountinfo) as plain values. Parsing reads nothing but the
// text it is given, so recorded tables test it.
namespace MountTable {

struct Mount {
    quint64 device = 0; // st_dev of the mounted file system
    // What of the file system is mounted: "/" for all of it, a folder for a bind mount, the
    // subvolume for a btrfs subvolume mounted by name.
    QString root;
    QString mountPoint;
    QString type;   // "ext4", "btrfs", "fuseblk"
    QString source; // "/dev/sdb1", or whatever the file system calls its source
    quint64 id = 0; // the mount's own number, as statx's STATX_MNT_ID tells it of an open file
    // btrfs subvolumes and FUSE file systems carry an anonymous device number (major 0), not
    // the number of the block device underneath.
    bool anonymousDevice() const;
    bool operator==(const Mount&) const = default;
};

// One line; nothing for a line that is not a whole mount line.
std::optional<Mount> parseLine(QByteArrayView line);
// Every mount line of a table, in its order; other lines are skipped.
QList<Mount> parse(QByteArrayView table);
// The table of a file; empty when it cannot be read. This process's own table
// (/proc/self/mountinfo) is read and parsed again only after the kernel has said that it changed,
// so looking at an unchanged table costs one system call.
QList<Mount> read(const QString& path = QStringLiteral("/proc/self/mountinfo"));

} // namespace MountTable
