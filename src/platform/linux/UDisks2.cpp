#include "UDisks2.h"

#include "KernelHolders.h"
#include "ProcHolders.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

const QString service = QStringLiteral("org.freedesktop.UDisks2");
const QString blockInterface = QStringLiteral("org.freedesktop.UDisks2.Block");
const QString filesystemInterface = QStringLiteral("org.freedesktop.UDisks2.Filesystem");
const QString partitionInterface = QStringLiteral("org.freedesktop.UDisks2.Partition");

// How long a whole-disk unmount or mount may take: flushing a large write can be slow.
constexpr int slowCallMs = 120000;

QString byteString(const QByteArray& bytes) {
    QByteArray b = bytes;
    while (b.endsWith('\0'))
        b.chop(1);
    return QString::fromLocal8Bit(b);
}

QStringList byteStrings(const QVariant& value) {
    QStringList result;
    if (!value.canConvert<QDBusArgument>()) return result;
    const QDBusArgument argument = value.value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        QByteArray bytes;
        argument >> bytes;
        result << byteString(bytes);
    }
    argument.endArray();
    return result;
}

struct BlockWithNumber {
    UDisks2::Block block;
    quint64 deviceNumber = 0;
};

QList<BlockWithNumber> readBlocks() {
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, QStringLiteral("/org/freedesktop/UDisks2"),
        QStringLiteral("org.freedesktop.DBus.ObjectManager"), QStringLiteral("GetManagedObjects"));
    const QDBusMessage reply = QDBusConnection::systemBus().call(call, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    const QDBusArgument objects = reply.arguments().at(0).value<QDBusArgument>();
    QList<BlockWithNumber> result;
    objects.beginMap();
    while (!objects.atEnd()) {
        QDBusObjectPath path;
        QMap<QString, QVariantMap> interfaces;
        objects.beginMapEntry();
        objects >> path;
        objects.beginMap();
        while (!objects.atEnd()) {
            QString name;
            QVariantMap properties;
            objects.beginMapEntry();
            objects >> name >> properties;
            objects.endMapEntry();
            interfaces.insert(name, properties);
        }
        objects.endMap();
        objects.endMapEntry();

        if (!interfaces.contains(blockInterface)) continue;
        const QVariantMap block = interfaces.value(blockInterface);
        BlockWithNumber b;
        b.block.objectPath = path.path();
        b.block.device = byteString(block.value(QStringLiteral("Device")).toByteArray());
        b.block.uuid = block.value(QStringLiteral("IdUUID")).toString();
        b.block.label = block.value(QStringLiteral("IdLabel")).toString();
        b.block.hintSystem = block.value(QStringLiteral("HintSystem"), true).toBool();
        b.block.hintIgnore = block.value(QStringLiteral("HintIgnore")).toBool();
        b.deviceNumber = block.value(QStringLiteral("DeviceNumber")).toULongLong();
        if (interfaces.contains(filesystemInterface)) {
            b.block.hasFilesystem = true;
            b.block.mountPoints = byteStrings(
                interfaces.value(filesystemInterface).value(QStringLiteral("MountPoints")));
        }
        if (interfaces.contains(partitionInterface))
            b.block.partitionTable = interfaces.value(partitionInterface)
                                         .value(QStringLiteral("Table"))
                                         .value<QDBusObjectPath>()
                                         .path();
        result << b;
    }
    objects.endMap();
    return result;
}

QDBusMessage callFilesystem(const UDisks2::Block& block, const QString& method,
                            const QVariantMap& options) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, block.objectPath, filesystemInterface, method);
    QVariantMap withOptions = options;
    withOptions.insert(QStringLiteral("auth.no_user_interaction"), true);
    call << withOptions;
    return QDBusConnection::systemBus().call(call, QDBus::Block, slowCallMs);
}

DiskOutcome failure(const QString& explanation) {
    return DiskOutcome::failure(explanation);
}

// Several refusals in one: every message, the first one's error name.
DiskOutcome combined(const QList<DiskOutcome>& failures) {
    QStringList messages;
    for (const DiskOutcome& f : failures)
        messages << f.message;
    return DiskOutcome::failure(messages.join(u'\n'), failures.first().errorName);
}

DiskOutcome outcomeOf(const QDBusMessage& reply) {
    if (reply.type() == QDBusMessage::ErrorMessage)
        return DiskOutcome::failure(reply.errorMessage(), reply.errorName());
    return DiskOutcome::success();
}

// The block devices of an attached disk, or why there are none.
std::optional<DiskOutcome> blocksOfAttachedDisk(const QString& disk, QList<UDisks2::Block>& out) {
    const QList<UDisks2::Block> all = UDisks2::blocks();
    if (all.isEmpty())
        return failure(
            QStringLiteral("The disk service (UDisks2) does not answer on the system bus."));
    out = UDisks2::blocksOfDisk(all, disk);
    if (out.isEmpty()) return failure(QStringLiteral("No disk named “%1” is attached.").arg(disk));
    return std::nullopt;
}

const UDisks2::Block* findWholeDisk(const QList<UDisks2::Block>& blocks, const QString& disk) {
    for (const auto& b : blocks)
        if (b.kernelName() == disk) return &b;
    return nullptr;
}

// How many times one file system is asked to unmount: once per mount point it has (a bind
// mount elsewhere is a mount point too).
constexpr int maxUnmountsPerVolume = 16;

// Unmounts every mount point of one file system; the first refusal, if any.
std::optional<DiskOutcome> unmountEverywhere(const UDisks2::Block& block, bool force) {
    for (int i = 0; i < maxUnmountsPerVolume; ++i) {
        const DiskOutcome outcome = outcomeOf(
            callFilesystem(block, QStringLiteral("Unmount"), {{QStringLiteral("force"), force}}));
        if (!outcome.succeeded) return outcome;
        const QList<UDisks2::Block> now = UDisks2::blocks();
        const auto same = std::find_if(now.begin(), now.end(), [&](const UDisks2::Block& b) {
            return b.objectPath == block.objectPath;
        });
        if (same == now.end() || same->mountPoints.isEmpty()) return std::nullopt;
    }
    return failure(QStringLiteral("%1 is still mounted at %2.")
                       .arg(block.device, block.mountPoints.join(QStringLiteral(", "))));
}

// A file system of the disk whose superblock the kernel still keeps, mounted or detached:
// those that publish themselves under /sys/fs, which every user may read.
bool fileSystemAlive(const QString& disk) {
    const QStringList names = ProcHolders::blockNamesOfDisk(disk);
    for (const char* type : {"ext4", "xfs", "f2fs"})
        for (const QString& name : names)
            if (QFileInfo::exists(QStringLiteral("/sys/fs/%1/%2").arg(QLatin1String(type), name)))
                return true;
    return false;
}

} // namespace

UDisks2::ExclusiveOpen UDisks2::openExclusively(const QString& disk) {
    const QList<Block> all = blocks();
    const auto whole = std::find_if(all.begin(), all.end(),
                                    [&disk](const Block& b) { return b.kernelName() == disk; });
    if (whole == all.end()) return ExclusiveOpen::unknown;
    QDBusMessage call = QDBusMessage::createMethodCall(service, whole->objectPath, blockInterface,
                                                       QStringLiteral("OpenDevice"));
    call << QStringLiteral("r")
         << QVariantMap{{QStringLiteral("flags"), int(O_EXCL)},
                        {QStringLiteral("auth.no_user_interaction"), true}};
    const QDBusMessage reply = QDBusConnection::systemBus().call(call, QDBus::Block, 10000);
    if (reply.type() == QDBusMessage::ReplyMessage) return ExclusiveOpen::free; // fd closes here
    if (reply.errorName().startsWith(QLatin1String("org.freedesktop.UDisks2.Error.NotAuthorized")))
        return ExclusiveOpen::notAllowed;
    // The service reports the kernel's refusal in the words of strerror, untranslated.
    if (reply.errorMessage().contains(QLatin1String(::strerror(EBUSY))))
        return ExclusiveOpen::claimed;
    return ExclusiveOpen::unknown;
}

namespace {

// A mount of one of the devices in our own mount table.
bool mountedHere(const QSet<quint64>& devices) {
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QList<QByteArray> lines = file.readAll().split('\n');
    return std::any_of(lines.begin(), lines.end(), [&devices](const QByteArray& line) {
        const auto mount = ProcHolders::parseMountinfoLine(line);
        return mount && devices.contains(mount->device);
    });
}

} // namespace

QString UDisks2::Block::kernelName() const {
    return QFileInfo(device).fileName();
}

QList<UDisks2::Block> UDisks2::blocks() {
    QList<Block> result;
    for (const auto& b : readBlocks())
        result << b.block;
    return result;
}

QList<UDisks2::Block> UDisks2::blocksOfDisk(const QList<Block>& all, const QString& disk) {
    const Block* whole = findWholeDisk(all, disk);
    if (!whole) return {};
    QList<Block> result{*whole};
    for (const auto& b : all)
        if (!b.partitionTable.isEmpty() && b.partitionTable == whole->objectPath) result << b;
    return result;
}

namespace {

// The file systems that carry a UUID; only a file system's own UUID names it, never a
// device name.
QList<const UDisks2::Block*> carrying(const QList<UDisks2::Block>& all, const QString& uuid) {
    QList<const UDisks2::Block*> found;
    if (uuid.isEmpty()) return found;
    for (const auto& b : all)
        if (b.hasFilesystem && b.uuid.compare(uuid, Qt::CaseInsensitive) == 0) found << &b;
    return found;
}

} // namespace

QString UDisks2DiskUtility::lookupProblem(const QString& uuid) const {
    const QList<UDisks2::Block> all = UDisks2::blocks();
    if (all.isEmpty())
        return QStringLiteral("The disk service (UDisks2) does not answer on the system bus, so "
                              "no drive can be seen or detached. Start it (systemctl start "
                              "udisks2) and try again.");
    const QList<const UDisks2::Block*> found = carrying(all, uuid);
    if (found.size() < 2) return {};
    QStringList devices;
    for (const UDisks2::Block* b : found)
        devices << b->device;
    // A cloned backup: acting on the first would leave the other mounted under the same name.
    return QStringLiteral("More than one attached volume carries the UUID %1 (%2), so Tarnwick "
                          "acts on none of them. Unplug the copy, or give one of them a new "
                          "UUID.")
        .arg(uuid, devices.join(QStringLiteral(", ")));
}

std::optional<VolumeInfo> UDisks2DiskUtility::volumeInfo(const QString& uuid) const {
    const QList<UDisks2::Block> all = UDisks2::blocks();
    const QList<const UDisks2::Block*> matches = carrying(all, uuid);
    if (matches.size() != 1) return std::nullopt; // none, or no telling which
    const UDisks2::Block* found = matches.first();
    VolumeInfo info{uuid, found->label, found->kernelName(), std::nullopt};
    for (const auto& b : all)
        if (!found->partitionTable.isEmpty() && b.objectPath == found->partitionTable)
            info.container = b.kernelName();
    if (!found->mountPoints.isEmpty()) info.mountPoint = found->mountPoints.first();
    return info;
}

DiskOutcome UDisks2DiskUtility::unmount(const QString& disk, bool force) const {
    QList<UDisks2::Block> ofDisk;
    if (auto error = blocksOfAttachedDisk(disk, ofDisk)) return *error;
    QList<DiskOutcome> failures;
    for (const auto& b : ofDisk) {
        if (!b.hasFilesystem || b.mountPoints.isEmpty()) continue;
        if (const auto error = unmountEverywhere(b, force)) failures << *error;
    }
    if (!failures.isEmpty()) return combined(failures);
    // Whether the disk was really let go is for inUse to say: a forced unmount only detaches.
    if (force) {
        QMutexLocker lock(&m_mutex);
        m_detachedLazily.insert(disk);
    }
    return DiskOutcome::success();
}

DiskOutcome UDisks2DiskUtility::unmountDisk(const QString& disk) const {
    return unmount(disk, false);
}

DiskOutcome UDisks2DiskUtility::forceUnmountDisk(const QString& disk) const {
    return unmount(disk, true);
}

DiskOutcome UDisks2DiskUtility::mountDisk(const QString& disk) const {
    QList<UDisks2::Block> ofDisk;
    if (auto error = blocksOfAttachedDisk(disk, ofDisk)) return *error;
    QList<DiskOutcome> failures;
    QStringList mounted;
    for (const auto& b : ofDisk) {
        if (!b.hasFilesystem || b.hintIgnore) continue;
        if (!b.mountPoints.isEmpty()) {
            mounted << b.mountPoints.first();
            continue;
        }
        const QDBusMessage reply = callFilesystem(b, QStringLiteral("Mount"), {});
        if (reply.type() == QDBusMessage::ErrorMessage)
            failures << outcomeOf(reply);
        else
            mounted << reply.arguments().value(0).toString();
    }
    if (!failures.isEmpty()) return combined(failures);
    if (mounted.isEmpty())
        return failure(QStringLiteral("Disk %1 has no volume that can be mounted.").arg(disk));
    return DiskOutcome::success(mounted.join(QStringLiteral(", ")));
}

bool UDisks2DiskUtility::inUse(const QString& disk) const {
    const QSet<quint64> devices = ProcHolders::deviceNumbersOfDisk(disk);
    if (devices.isEmpty()) return false; // not attached: nothing can hold it
    // The kernel claims a mounted or lazily detached file system's device exclusively, and
    // with it the whole disk: an exclusive open succeeds only once nothing is left.
    const QByteArray path = QFile::encodeName(QStringLiteral("/dev/") + disk);
    const int fd = ::open(path.constData(), O_RDONLY | O_EXCL | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
        ::close(fd);
        // A loop device over a partition uses it without claiming it.
        return !KernelHolders::find(disk, devices).isEmpty();
    }
    if (errno == EBUSY) return true;
    if (errno == ENOENT || errno == ENXIO || errno == ENODEV) return false; // gone
    // Not allowed to open the device (not in group disk): a refusal proves nothing. The disk
    // service may open it for us; otherwise judge by every sign an ordinary user may see, and
    // count a lazy detach of ours as still held.
    switch (UDisks2::openExclusively(disk)) {
    case UDisks2::ExclusiveOpen::free:
        return false;
    case UDisks2::ExclusiveOpen::claimed:
        return true;
    case UDisks2::ExclusiveOpen::notAllowed:
    case UDisks2::ExclusiveOpen::unknown:
        break;
    }
    {
        QMutexLocker lock(&m_mutex);
        if (m_detachedLazily.contains(disk)) return true;
    }
    return mountedHere(devices) || fileSystemAlive(disk) ||
           !KernelHolders::find(disk, devices).isEmpty() ||
           !ProcHolders::scan(devices, int(::getpid())).isEmpty();
}

UDisks2VolumeList::UDisks2VolumeList(QString mountInfoPath)
    : m_mountInfoPath(std::move(mountInfoPath)) {}

QStringList UDisks2VolumeList::mediaDirectories() const {
    return {QStringLiteral("/media/"), QStringLiteral("/run/media/")};
}

namespace {

// Mount-table fields escape blanks and backslashes as octal: "\040" for a space.
QString unescapeMountField(const QByteArray& field) {
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out += char(code);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return QString::fromLocal8Bit(out);
}

} // namespace

QList<MountedVolume> UDisks2VolumeList::mountedVolumes() const {
    QFile file(m_mountInfoPath);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QList<QByteArray> lines = file.readAll().split('\n');
    const QList<BlockWithNumber> blocks = readBlocks();
    QList<MountedVolume> result;
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype separator = fields.indexOf("-");
        if (fields.size() < 7 || separator < 6 || separator + 2 >= fields.size()) continue;
        const QList<QByteArray> numbers = fields[2].split(':');
        if (numbers.size() != 2) continue;
        const quint64 number = makedev(numbers[0].toUInt(), numbers[1].toUInt());
        const QString source = unescapeMountField(fields[separator + 2]);

        MountedVolume volume;
        volume.path = unescapeMountField(fields[4]);
        volume.isRoot = volume.path == QLatin1String("/");
        // By device number where the kernel gives the device's own; btrfs and FUSE file systems
        // (ntfs-3g) carry an anonymous one, so UDisks2's mount points and the mount source
        // name the device there.
        const BlockWithNumber* known = nullptr;
        for (const auto& b : blocks) {
            const bool byNumber = numbers[0] != "0" && b.deviceNumber == number;
            const bool byMount =
                b.block.hasFilesystem &&
                (b.block.mountPoints.contains(volume.path) || b.block.device == source);
            if (byNumber || byMount) known = &b;
        }
        if (known) {
            volume.isLocal = true;
            // A volume the system asks to hide is never offered.
            volume.isInternal = known->block.hintSystem || known->block.hintIgnore;
            if (!known->block.uuid.isEmpty()) volume.uuid = known->block.uuid;
            if (!known->block.label.isEmpty()) volume.name = known->block.label;
        } else {
            // Not a block device UDisks2 manages: a system device, or not local at all.
            volume.isLocal = source.startsWith(QLatin1String("/dev/"));
            volume.isInternal = true;
        }
        result << volume;
    }
    return result;
}
