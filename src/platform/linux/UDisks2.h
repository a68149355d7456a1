#pragma once

#include "platform/DiskUtility.h"
#include "platform/VolumeList.h"

#include <QDBusObjectPath>
#include <QList>
#include <QMutex>
#include <QSet>

// The UDisks2 service on the system bus, as far as Tarnwick needs it.
namespace UDisks2 {

struct Block {
    QString objectPath;
    QString device; // "/dev/sdb1"
    QString uuid;
    QString label;
    bool hintSystem = true;
    bool hintIgnore = false;
    bool hasFilesystem = false;
    QStringList mountPoints;
    QString partitionTable;     // object path of the whole disk when this is a partition
    QString kernelName() const; // "sdb1"
};

// Every block device UDisks2 knows; empty when the service cannot be reached.
QList<Block> blocks();

// The block devices of one whole disk (by kernel name): the disk itself and its partitions.
QList<Block> blocksOfDisk(const QList<Block>& all, const QString& disk);

// What an exclusive open of a whole disk through the service found.
enum class ExclusiveOpen {
    free,       // the open succeeded: nothing claims the disk
    claimed,    // the kernel refused it as busy
    notAllowed, // the service's policy does not let this user open devices
    unknown,    // no such disk, no service, or another failure
};

// Asks the service to open the whole disk (by kernel name) exclusively, which it may allow a
// user who cannot open the device node; the descriptor is closed again at once.
ExclusiveOpen openExclusively(const QString& disk);

} // namespace UDisks2

// The disk utility on Linux: volume lookup, whole-disk unmount and mount through UDisks2. The
// drive is never powered off, so it can be mounted again.
class UDisks2DiskUtility final : public DiskUtility {
  public:
    std::optional<VolumeInfo> volumeInfo(const QString& uuid) const override;
    DiskOutcome unmountDisk(const QString& disk) const override;
    DiskOutcome forceUnmountDisk(const QString& disk) const override;
    DiskOutcome mountDisk(const QString& disk) const override;
    bool inUse(const QString& disk) const override;
    QString lookupProblem(const QString& uuid) const override;
    // Linux cannot cut open files off: a forced unmount is a lazy detach.
    bool forceDetachesLazily() const override { return true; }

  private:
    DiskOutcome unmount(const QString& disk, bool force) const;

    // Disks this process detached lazily: without the right to open the device, nothing
    // proves they were let go since.
    mutable QMutex m_mutex;
    mutable QSet<QString> m_detachedLazily;
};

// Mounted file systems in mount-table order, described by UDisks2 where it knows them.
class UDisks2VolumeList final : public VolumeList {
  public:
    explicit UDisks2VolumeList(QString mountInfoPath = QStringLiteral("/proc/self/mountinfo"));
    QList<MountedVolume> mountedVolumes() const override;
    QStringList mediaDirectories() const override;

  private:
    QString m_mountInfoPath;
};
