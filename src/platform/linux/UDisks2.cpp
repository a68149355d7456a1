#include "UDisks2.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QFileInfo>
#include <QThread>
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
// How long a forced unmount waits for the last open file on the disk to close.
constexpr int releaseWaitMs = 5000;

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

ShellResult failure(const QString& explanation) {
    return {1, QString(), explanation};
}

// The block devices of an attached disk, or why there are none.
std::optional<ShellResult> blocksOfAttachedDisk(const QString& disk, QList<UDisks2::Block>& out) {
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

// The kernel holds a mounted or lazily unmounted file system's device exclusively; once an
// exclusive open succeeds, nothing of the disk is in use any more.
bool waitUntilReleased(const QString& device) {
    const QByteArray path = QFile::encodeName(device);
    for (int waited = 0;; waited += 100) {
        const int fd = ::open(path.constData(), O_RDONLY | O_EXCL | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        if (errno != EBUSY) return true; // gone or unreadable: nothing of ours keeps it busy
        if (waited >= releaseWaitMs) return false;
        QThread::msleep(100);
    }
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

std::optional<QVariantMap> UDisks2DiskUtility::info(const QString& identifier) const {
    const QList<UDisks2::Block> all = UDisks2::blocks();
    const UDisks2::Block* found = nullptr;
    for (const auto& b : all) {
        const bool matches =
            (!b.uuid.isEmpty() && b.uuid.compare(identifier, Qt::CaseInsensitive) == 0) ||
            b.kernelName() == identifier || b.device == identifier;
        if (matches && (!found || (b.hasFilesystem && !found->hasFilesystem))) found = &b;
    }
    if (!found || identifier.isEmpty()) return std::nullopt;
    QString wholeDisk = found->kernelName();
    for (const auto& b : all)
        if (!found->partitionTable.isEmpty() && b.objectPath == found->partitionTable)
            wholeDisk = b.kernelName();
    return QVariantMap{
        {QStringLiteral("MountPoint"), found->mountPoints.value(0)},
        {QStringLiteral("DeviceIdentifier"), found->kernelName()},
        {QStringLiteral("ParentWholeDisk"), wholeDisk},
        {QStringLiteral("VolumeName"), found->label},
    };
}

ShellResult UDisks2DiskUtility::unmount(const QString& disk, bool force) const {
    QList<UDisks2::Block> ofDisk;
    if (auto error = blocksOfAttachedDisk(disk, ofDisk)) return *error;
    QStringList errors;
    for (const auto& b : ofDisk) {
        if (!b.hasFilesystem || b.mountPoints.isEmpty()) continue;
        const QDBusMessage reply =
            callFilesystem(b, QStringLiteral("Unmount"), {{QStringLiteral("force"), force}});
        if (reply.type() == QDBusMessage::ErrorMessage) errors << reply.errorMessage();
    }
    if (!errors.isEmpty()) return failure(errors.join(u'\n'));
    if (force && !waitUntilReleased(ofDisk.first().device))
        return failure(
            QStringLiteral("The volumes of %1 are unmounted, but files on them are still "
                           "open, so the drive is still in use. Quit the programs that "
                           "hold them, then detach again.")
                .arg(disk));
    return {0, QString(), QString()};
}

ShellResult UDisks2DiskUtility::unmountDisk(const QString& disk) const {
    return unmount(disk, false);
}

ShellResult UDisks2DiskUtility::forceUnmountDisk(const QString& disk) const {
    return unmount(disk, true);
}

ShellResult UDisks2DiskUtility::mountDisk(const QString& disk) const {
    QList<UDisks2::Block> ofDisk;
    if (auto error = blocksOfAttachedDisk(disk, ofDisk)) return *error;
    QStringList errors;
    QStringList mounted;
    for (const auto& b : ofDisk) {
        if (!b.hasFilesystem || b.hintIgnore) continue;
        if (!b.mountPoints.isEmpty()) {
            mounted << b.mountPoints.first();
            continue;
        }
        const QDBusMessage reply = callFilesystem(b, QStringLiteral("Mount"), {});
        if (reply.type() == QDBusMessage::ErrorMessage)
            errors << reply.errorMessage();
        else
            mounted << reply.arguments().value(0).toString();
    }
    if (!errors.isEmpty()) return failure(errors.join(u'\n'));
    if (mounted.isEmpty())
        return failure(QStringLiteral("Disk %1 has no volume that can be mounted.").arg(disk));
    return {0, mounted.join(u'\n'), QString()};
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
        const BlockWithNumber* known = nullptr;
        for (const auto& b : blocks)
            if (b.deviceNumber == number && numbers[0] != "0") known = &b;
        if (known) {
            volume.isLocal = true;
            volume.isInternal = known->block.hintSystem;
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
