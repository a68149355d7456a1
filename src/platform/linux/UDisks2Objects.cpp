/*
 * Turns one GetManagedObjects answer into plain lists of block devices and drives, and answers
 * questions over those lists. readObjects registers the D-Bus types, makes the call and hands the
 * reply to objectsOf, which either unpacks it or sorts the error into a Reach. From there blocksOf
 * and drivesOf keep only the objects with the interface they want. The lookups that follow ask the
 * service nothing: they match object paths, UUIDs and kernel names within the list they are given,
 * so a partition or container is tied to its disk only when both are in that list.
 */
#include "UDisks2Objects.h"

#include "UDisks2Names.h"

#include <QCoroDBusPendingCall>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace Names = UDisks2::Names;

namespace {

// An object path property; the service says "/" for none.
QString pathOf(const QVariant& value) {
    // A missing property casts to an empty path, so "not there" and "/" both come out as an empty
    // string.
    const QString path = qdbus_cast<QDBusObjectPath>(value).path();
    return path == QLatin1String("/") ? QString() : path;
}

// UDisks2 sends paths as byte strings that end in a zero byte.
QString byteString(QByteArray bytes) {
    // "/dev/sdb1" followed by a zero byte becomes "/dev/sdb1"; without this the zero would stay in
    // the string and comparisons by name would fail.
    while (bytes.endsWith('\0'))
        bytes.chop(1);
    return QFile::decodeName(bytes);
}

// An aay property: a D-Bus argument as it arrives, or a list already decoded.
QStringList byteStrings(const QVariant& value) {
    QStringList result;
    for (const QByteArray& bytes : qdbus_cast<QByteArrayList>(value))
        result << byteString(bytes);
    return result;
}

// Flattens one object's interfaces into a Block. Properties that are missing become empty strings,
// 0 or false, except where a default is given.
UDisks2::Block blockOf(const QDBusObjectPath& path, const UDisks2::Interfaces& interfaces) {
    const QVariantMap block = interfaces.value(Names::block);
    UDisks2::Block b;
    b.objectPath = path.path();
    b.device = byteString(block.value(QStringLiteral("Device")).toByteArray());
    b.deviceNumber = block.value(QStringLiteral("DeviceNumber")).toULongLong();
    b.uuid = block.value(QStringLiteral("IdUUID")).toString();
    b.label = block.value(QStringLiteral("IdLabel")).toString();
    b.type = block.value(QStringLiteral("IdType")).toString();
    // A missing HintSystem counts as true, the same default as in the struct, so a device is taken
    // as non-system only when the service says so.
    b.hintSystem = block.value(QStringLiteral("HintSystem"), true).toBool();
    b.hintIgnore = block.value(QStringLiteral("HintIgnore")).toBool();
    // The interface's presence decides, not IdType: a file system that is not mounted has the flag
    // set and no mount points.
    if (interfaces.contains(Names::filesystem)) {
        b.hasFilesystem = true;
        b.mountPoints =
            byteStrings(interfaces.value(Names::filesystem).value(QStringLiteral("MountPoints")));
    }
    if (interfaces.contains(Names::partition))
        b.partitionTable =
            pathOf(interfaces.value(Names::partition).value(QStringLiteral("Table")));
    b.drive = pathOf(block.value(QStringLiteral("Drive")));
    b.cryptoBackingDevice = pathOf(block.value(QStringLiteral("CryptoBackingDevice")));
    // While the container is locked the service gives "/" here, which pathOf empties; isUnlocked
    // relies on that.
    if (interfaces.contains(Names::encrypted)) {
        b.encrypted = true;
        b.cleartextDevice =
            pathOf(interfaces.value(Names::encrypted).value(QStringLiteral("CleartextDevice")));
    }
    return b;
}

} // namespace

void UDisks2::registerTypes() {
    // A local static is initialised once, with other threads waiting for it, so later calls cost
    // only a check.
    static const bool registered = [] {
        qDBusRegisterMetaType<QByteArrayList>();
        qDBusRegisterMetaType<Interfaces>();
        qDBusRegisterMetaType<ManagedObjects>();
        return true;
    }();
    Q_UNUSED(registered)
}

QString UDisks2::Block::kernelName() const {
    return QFileInfo(device).fileName();
}

QList<UDisks2::Block> UDisks2::blocksOf(const ManagedObjects& objects) {
    QList<Block> result;
    for (auto it = objects.begin(); it != objects.end(); ++it)
        if (it->contains(Names::block)) result << blockOf(it.key(), *it);
    return result;
}

QList<UDisks2::Drive> UDisks2::drivesOf(const ManagedObjects& objects) {
    QList<Drive> result;
    for (auto it = objects.begin(); it != objects.end(); ++it) {
        if (!it->contains(Names::drive)) continue;
        const QVariantMap drive = it->value(Names::drive);
        result << Drive{it.key().path(), drive.value(QStringLiteral("CanPowerOff")).toBool(),
                        drive.value(QStringLiteral("SiblingId")).toString()};
    }
    return result;
}

// Only plain digits pass: "2500" gives 2500 ms, while "+5", " 5" and "-1", some of which toInt
// would take, give nothing. So do "0" and a number too large for an int, for which toInt clears
// ok.
std::optional<std::chrono::milliseconds> UDisks2::waitSetting() {
    const QByteArray set = qgetenv("TARNWICK_DISK_SERVICE_TIMEOUT_MS");
    bool ok = !set.isEmpty() &&
              std::all_of(set.begin(), set.end(), [](char c) { return c >= '0' && c <= '9'; });
    const int ms = ok ? set.toInt(&ok) : 0;
    if (!ok || ms <= 0) return std::nullopt;
    return std::chrono::milliseconds(ms);
}

// With the limit of 10000 ms, a setting of 60000 gives 10000, one of 2500 gives 2500, and no
// setting gives 10000.
std::chrono::milliseconds UDisks2::lookupWait() {
    // A setting meant for long unmounts never makes a lookup wait longer.
    return std::min(waitSetting().value_or(lookupTimeout), lookupTimeout);
}

bool UDisks2::saysBusy(const QString& errorMessage) {
    // strerrordesc_np: the English text, whatever the locale; strerror: the text in ours.
    return errorMessage.contains(QLatin1String(::strerrordesc_np(EBUSY))) ||
           errorMessage.contains(QString::fromLocal8Bit(::strerror(EBUSY)));
}

UDisks2::Reach UDisks2::reachOf(const QString& errorName) {
    if (errorName.isEmpty()) return Reach::answered;
    static const QStringList busy{QStringLiteral("org.freedesktop.DBus.Error.NoReply"),
                                  QStringLiteral("org.freedesktop.DBus.Error.Timeout")};
    // Disconnected and NoServer: Qt's and libdbus's words for a bus that cannot be reached.
    static const QStringList absent{QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"),
                                    QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"),
                                    QStringLiteral("org.freedesktop.DBus.Error.Disconnected"),
                                    QStringLiteral("org.freedesktop.DBus.Error.NoServer")};
    if (busy.contains(errorName)) return Reach::busy;
    if (absent.contains(errorName)) return Reach::absent;
    // Any other name, UDisks2's own NotAuthorized among them, ends here; callers that care about
    // such an error must test its name first.
    return Reach::failed;
}

QCoro::Task<UDisks2::ObjectsRead> UDisks2::readObjects(QDBusConnection bus) {
    registerTypes();
    const QDBusMessage call = QDBusMessage::createMethodCall(
        Names::service, Names::root, Names::objectManager, QStringLiteral("GetManagedObjects"));
    QDBusPendingCall pending = bus.asyncCall(call, int(lookupWait().count()));
    const QDBusMessage reply = co_await pending;
    co_return objectsOf(reply);
}

UDisks2::ObjectsRead UDisks2::objectsOf(const QDBusMessage& reply) {
    if (reply.type() == QDBusMessage::ErrorMessage)
        return {{reachOf(reply.errorName()), reply.errorName(), reply.errorMessage()}, {}};
    // The signature is checked before the cast, because a cast from another shape could yield an
    // empty map that looks like a service with no objects. The error name stays empty here, so
    // callers must go by reach to see the failure.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty() ||
        reply.signature() != QLatin1String("a{oa{sa{sv}}}"))
        return {{Reach::failed,
                 {},
                 QStringLiteral("An answer of another shape (%1).").arg(reply.signature())},
                {}};
    return {{Reach::answered, {}, {}}, qdbus_cast<ManagedObjects>(reply.arguments().constFirst())};
}

// With sdb, its partition sdb1 and dm-0 as the cleartext of sdb1, asking for "sdb" gives sdb,
// sdb1, dm-0. An unknown name gives an empty list.
QList<UDisks2::Block> UDisks2::blocksOfDisk(const QList<Block>& all, const QString& disk) {
    const auto whole = std::find_if(all.begin(), all.end(),
                                    [&](const Block& b) { return b.kernelName() == disk; });
    if (whole == all.end()) return {};
    QList<Block> result{*whole};
    for (const auto& b : all)
        if (!b.partitionTable.isEmpty() && b.partitionTable == whole->objectPath) result << b;
    // The cleartext devices last, so their file systems are unmounted before a lock is asked.
    const QList<Block> own = result;
    // Matching is against the disk and its partitions, not the growing result, so it goes one
    // level deep. A container straight on the disk is covered too, as the disk itself is in own.
    for (const auto& b : all)
        if (std::any_of(own.begin(), own.end(), [&b](const Block& o) {
                return !b.cryptoBackingDevice.isEmpty() && b.cryptoBackingDevice == o.objectPath;
            }))
            result << b;
    return result;
}

std::optional<UDisks2::Block> UDisks2::containerOf(const QList<Block>& all,
                                                   const Block& cleartext) {
    // Blocks that are not cleartext devices have no backing path and end here.
    if (cleartext.cryptoBackingDevice.isEmpty()) return std::nullopt;
    for (const auto& b : all)
        if (b.objectPath == cleartext.cryptoBackingDevice) return b;
    return std::nullopt;
}

QString UDisks2::wholeDiskOf(const QList<Block>& all, const Block& block) {
    // Two steps at most: dm-0 leads to its container sdb1, and the partition table of sdb1 leads
    // to "sdb". A block that is no cleartext device starts from itself.
    const Block own = containerOf(all, block).value_or(block);
    for (const auto& b : all)
        if (!own.partitionTable.isEmpty() && b.objectPath == own.partitionTable)
            return b.kernelName();
    // Reached for a block that is no partition, and also when its table's object is not in the
    // list; then its own name stands in.
    return own.kernelName();
}

QList<UDisks2::Block> UDisks2::carrying(const QList<Block>& all, const QString& uuid) {
    QList<Block> found;
    // Without this, an empty UUID would match every file system that reports none.
    if (uuid.isEmpty()) return found;
    for (const auto& b : all)
        if (b.hasFilesystem && b.uuid.compare(uuid, Qt::CaseInsensitive) == 0) found << b;
    return found;
}

namespace {

// If "/a" mounts the subvolume root "/@home" and "/media/disk" mounts root "/", the second is
// returned although "/a" comes first. With no match in mounts the first mount point is the answer.
QString wholeMountOf(const QStringList& mountPoints, const QList<MountTable::Mount>& mounts) {
    for (const QString& at : mountPoints)
        for (const MountTable::Mount& m : mounts)
            if (m.mountPoint == at && m.root == QLatin1String("/")) return at;
    return mountPoints.value(0);
}

} // namespace

std::optional<VolumeInfo> UDisks2::volumeOf(const QList<Block>& all, const QString& uuid,
                                            const QList<MountTable::Mount>& mounts) {
    const QList<Block> matches = carrying(all, uuid);
    if (matches.size() != 1) return std::nullopt; // none, or no telling which
    const Block& found = matches.first();
    VolumeInfo info;
    // The UUID is kept as the caller spelled it, which may differ in case from the device's.
    info.uuid = uuid;
    info.name = found.label;
    info.container = wholeDiskOf(all, found);
    info.encrypted = containerOf(all, found).has_value();
    if (!found.mountPoints.isEmpty()) info.mountPoint = wholeMountOf(found.mountPoints, mounts);
    return info;
}

// While the container is locked no block carries the volume's file system, so its UUID and name
// come from the caller and only the disk is looked up.
std::optional<VolumeInfo> UDisks2::lockedVolumeOf(const QList<Block>& all, const QString& uuid,
                                                  const QString& name,
                                                  const QString& containerUuid) {
    QList<Block> locked;
    // The empty check keeps containers that report no UUID from matching an unknown one.
    for (const auto& b : all)
        if (b.encrypted && !b.isUnlocked() && !containerUuid.isEmpty() &&
            b.uuid.compare(containerUuid, Qt::CaseInsensitive) == 0)
            locked << b;
    if (locked.size() != 1) return std::nullopt; // none, or no telling which
    VolumeInfo info;
    info.uuid = uuid;
    info.name = name;
    info.container = wholeDiskOf(all, locked.first());
    info.encrypted = true;
    info.locked = true;
    return info;
}
