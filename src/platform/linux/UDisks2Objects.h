#pragma once

#include "MountTable.h"
#include "platform/VolumeInfo.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QList>
#include <QMap>
#include <QVariantMap>
#include <optional>

// UDisks2's objects as the service publishes them, read once through registered D-Bus types into
// plain block devices.
namespace UDisks2 {

// One object's interfaces and their properties: a{sa{sv}}.
using Interfaces = QMap<QString, QVariantMap>;
// Every object of the service: a{oa{sa{sv}}}, the answer of GetManagedObjects.
using ManagedObjects = QMap<QDBusObjectPath, Interfaces>;

// Makes these types, and the byte strings of aay, known to Qt D-Bus; safe to call any number of
// times, from any thread.
void registerTypes();

struct Block {
    QString objectPath;
    QString device; // "/dev/sdb1"
    quint64 deviceNumber = 0;
    QString uuid;
    QString label;
    bool hintSystem = true;
    bool hintIgnore = false;
    bool hasFilesystem = false;
    QStringList mountPoints;
    QString partitionTable;     // object path of the whole disk when this is a partition
    QString type;               // what it carries, as blkid names it: "ext4", "btrfs", "vfat"
    QString kernelName() const; // "sdb1"
    bool operator==(const Block&) const = default;
};

// The block devices among the objects, in object-path order.
QList<Block> blocksOf(const ManagedObjects& objects);

// Every object of the service on a bus; nothing when it does not answer.
std::optional<ManagedObjects> managedObjects(const QDBusConnection& bus);

// Every block device the service on the system bus knows; empty when it cannot be reached.
QList<Block> blocks();

// The block devices of one whole disk (by kernel name): the disk itself and its partitions.
QList<Block> blocksOfDisk(const QList<Block>& all, const QString& disk);

// The file systems that carry a UUID, compared without regard to case; only a file system's own
// UUID names it, never a device name. Empty for an empty UUID.
QList<Block> carrying(const QList<Block>& all, const QString& uuid);

// The volume that carries a UUID: its label, the whole disk that holds it and where it is
// mounted. Of its mount points the first that mounts the whole file system (root "/" in mounts)
// is taken, else the first: UDisks2 lists them in alphabetical order, so a bind mount of one
// folder or a btrfs subvolume may come before it. Nothing when no volume, or more than one,
// carries the UUID.
std::optional<VolumeInfo> volumeOf(const QList<Block>& all, const QString& uuid,
                                   const QList<MountTable::Mount>& mounts);

} // namespace UDisks2
