#pragma once

#include "MountTable.h"
#include "platform/VolumeInfo.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QList>
#include <QMap>
#include <QVariantMap>
#include <chrono>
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
    QString partitionTable; // object path of the whole disk when this is a partition
    QString type;           // what it carries, as blkid names it: "ext4", "btrfs", "vfat"
    QString drive;          // object path of the drive it belongs to; empty when none
    // An encrypted container (LUKS): it has the Encrypted interface, and while unlocked the
    // object path of the device that carries its cleartext.
    bool encrypted = false;
    QString cleartextDevice;
    // The cleartext device of an unlocked container: the container's object path.
    QString cryptoBackingDevice;
    QString kernelName() const; // "sdb1"
    bool isUnlocked() const { return encrypted && !cleartextDevice.isEmpty(); }
    bool operator==(const Block&) const = default;
};

// The block devices among the objects, in object-path order.
QList<Block> blocksOf(const ManagedObjects& objects);

// A drive: the hardware that the block devices are on.
struct Drive {
    QString objectPath;
    bool canPowerOff = false;
    QString siblingId; // shared by the drives of one device, such as a multi-slot card reader
    bool operator==(const Drive&) const = default;
};

// The drives among the objects, in object-path order.
QList<Drive> drivesOf(const ManagedObjects& objects);

// How long a read of the objects waits for the service: lookupTimeout, or the milliseconds of
// TARNWICK_DISK_SERVICE_TIMEOUT_MS when those are fewer (see diskCallWait).
constexpr std::chrono::milliseconds lookupTimeout{10000};
std::chrono::milliseconds lookupWait();
// The milliseconds of TARNWICK_DISK_SERVICE_TIMEOUT_MS when that is a positive whole number.
std::optional<std::chrono::milliseconds> waitSetting();

// How the service took a question: it answered, or why it did not.
enum class Reach {
    answered,
    busy,   // it runs but did not answer in time (NoReply, Timeout)
    absent, // nothing owns its name, or there is no bus to ask on
    failed, // another error, or an answer of another shape
};
// What a D-Bus error name tells of the service; an empty name is an answer.
Reach reachOf(const QString& errorName);
// Whether the service's error message passes on the kernel's "busy" (EBUSY): it words the
// kernel's refusal as the C library does, in the service's language, which may be English
// whatever ours is.
bool saysBusy(const QString& errorMessage);

// The service's answer to one question, or its error as D-Bus named it.
struct Answer {
    Reach reach = Reach::failed;
    QString errorName; // "org.freedesktop.DBus.Error.NoReply"; empty for an answer of any shape
    QString errorMessage;
    bool operator==(const Answer&) const = default;
};

struct ObjectsRead {
    Answer answer;
    ManagedObjects objects; // empty unless answered
};
// Every object of the service on a bus, or why there are none: one GetManagedObjects call. The
// system bus's are kept by UDisks2::Cache, which asks this once.
QCoro::Task<ObjectsRead> readObjects(QDBusConnection bus);
// What one answer to GetManagedObjects says.
ObjectsRead objectsOf(const QDBusMessage& reply);

struct BlocksRead {
    Answer answer;
    QList<Block> blocks; // empty unless answered
};

// The block devices of one whole disk (by kernel name): the disk itself, its partitions and the
// cleartext devices of its unlocked encrypted containers.
QList<Block> blocksOfDisk(const QList<Block>& all, const QString& disk);

// The encrypted container that carries a block as its cleartext, or nothing.
std::optional<Block> containerOf(const QList<Block>& all, const Block& cleartext);

// The whole disk (kernel name) a block is part of: itself, the disk of its partition table, or
// that of its encrypted container.
QString wholeDiskOf(const QList<Block>& all, const Block& block);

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

// The volume of an encrypted container that is locked now: the container by its own UUID, the
// volume's UUID and name as they were seen while it was unlocked. Nothing when no locked
// container carries that UUID.
std::optional<VolumeInfo> lockedVolumeOf(const QList<Block>& all, const QString& uuid,
                                         const QString& name, const QString& containerUuid);

} // namespace UDisks2
