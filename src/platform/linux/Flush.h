#pragma once

#include "MountTable.h"

#include <QFuture>
#include <QList>
#include <QSet>
#include <QString>

// Writing out what the mounted file systems of a whole disk still hold in memory, so that an
// unmount afterwards has little left to write.
namespace Flush {

// A file system whose data could not be written out, and why.
struct Failure {
    QString mountPoint; // empty when the disk itself was not found
    QString reason;
    bool operator==(const Failure&) const = default;
};

// The mounts in a table of the file systems on a disk, in the table's order: those whose device
// number is one of devices, and those whose number is anonymous (btrfs) but whose source is one
// of sources ("/dev/loop3p1").
QList<MountTable::Mount> mountsOfDisk(const QList<MountTable::Mount>& table,
                                      const QSet<quint64>& devices, const QStringList& sources);

// Writes out the pending data of every file system of a whole disk (kernel name, "sdb") mounted
// in our mount namespace, one syncfs each, and returns what failed. Blocks until the disk has
// written it all: minutes on a slow drive with much to write. Owns everything it uses, so a
// caller may stop waiting for it: the writing goes on and ends by itself.
QList<Failure> disk(const QString& disk, const QString& sysRoot = QStringLiteral("/sys"),
                    const QString& mountTable = QStringLiteral("/proc/self/mountinfo"));

// disk() in a thread of its own, returning at once, with the syncfs calls themselves in a child
// process, so that this process can end while the drive is still being written (a thread inside
// syncfs cannot be stopped, and holds its process up). The future may be dropped unfinished.
QFuture<QList<Failure>> start(const QString& disk);

} // namespace Flush
