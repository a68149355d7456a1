#include "KernelHolders.h"

#include "ProcHolders.h"
#include "SysBlock.h"

#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

QByteArray firstLineOf(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readLine(4096).trimmed();
}

// A dev_t as the kernel hands it to user space in loop_info64 (new_encode_dev).
quint64 decodeKernelDevice(quint64 encoded) {
    const unsigned major = unsigned((encoded & 0xfff00) >> 8);
    const unsigned minor = unsigned((encoded & 0xff) | ((encoded >> 12) & 0xfff00));
    return makedev(major, minor);
}

// Whether the file at path lies on the target's file systems, or is one of its devices. A file
// of a btrfs subvolume is told by its file system's id.
bool onDevices(const QString& path, const ProcHolders::Target& target) {
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    if (::stat(name.constData(), &st) != 0) return false;
    if (target.devices.contains(st.st_dev) ||
        (S_ISBLK(st.st_mode) && target.devices.contains(st.st_rdev)))
        return true;
    struct statfs fs;
    return major(st.st_dev) == 0 && !target.btrfsFsids.isEmpty() &&
           ::statfs(name.constData(), &fs) == 0 &&
           static_cast<unsigned long>(fs.f_type) == ProcHolders::btrfsMagic &&
           target.btrfsFsids.contains(quint32(fs.f_fsid.__val[0]));
}

// Whether a loop device's backing file is on the disk or is the disk.
bool loopOnDevices(const QString& loop, const QString& backingFile,
                   const ProcHolders::Target& target) {
    const QSet<quint64>& devices = target.devices;
    const QByteArray node = QFile::encodeName(QStringLiteral("/dev/") + loop);
    const int fd = ::open(node.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
        loop_info64 info{};
        const bool told = ::ioctl(fd, LOOP_GET_STATUS64, &info) == 0;
        ::close(fd);
        // The device keeps the file's numbers even when no path leads to the file any more.
        const quint64 fileDevice = decodeKernelDevice(info.lo_device);
        if (told &&
            (devices.contains(fileDevice) ||
             (info.lo_rdevice != 0 && devices.contains(decodeKernelDevice(info.lo_rdevice)))))
            return true;
        // A file system's own number says it all; a subvolume's needs its file system's id.
        if (told && major(fileDevice) != 0) return false;
    }
    return onDevices(backingFile, target);
}

QList<KernelHolder> loopDevices(const QString& disk, const ProcHolders::Target& target,
                                const QString& sysRoot) {
    const QStringList own = ProcHolders::blockNamesOfDisk(disk, sysRoot);
    QList<KernelHolder> found;
    const QStringList names =
        QDir(SysBlock::folder({}, sysRoot))
            .entryList({QStringLiteral("loop*")}, QDir::AllEntries | QDir::System);
    for (const QString& name : names) {
        if (own.contains(name)) continue;
        // Only a bound loop device has a backing file; partitions of loops have none.
        const QByteArray backing =
            firstLineOf(SysBlock::folder(name, sysRoot) + QLatin1String("/loop/backing_file"));
        if (backing.isEmpty()) continue;
        const QString file = QFile::decodeName(backing);
        if (loopOnDevices(name, file, target))
            found << KernelHolder{KernelHolder::Kind::loopDevice, QStringLiteral("/dev/") + name,
                                  file};
    }
    return found;
}

QList<KernelHolder> swapAreas(const ProcHolders::Target& target, const QString& swapsPath) {
    QFile swaps(swapsPath);
    if (!swaps.open(QIODevice::ReadOnly)) return {};
    QList<KernelHolder> found;
    for (const QByteArray& line : swaps.readAll().split('\n')) {
        const auto swap = KernelHolders::parseSwapsLine(line);
        if (!swap || !onDevices(swap->path, target)) continue;
        found << KernelHolder{swap->file ? KernelHolder::Kind::swapFile
                                         : KernelHolder::Kind::swapPartition,
                              QString(), swap->path};
    }
    return found;
}

// Device-mapper and RAID devices list the devices they are built on as their slaves, and so
// appear among the disk's (or a partition's) holders.
QList<KernelHolder> stackedDevices(const QString& disk, const QString& sysRoot) {
    const QString base = SysBlock::folder(disk, sysRoot);
    QList<KernelHolder> found;
    for (const QString& name : ProcHolders::blockNamesOfDisk(disk, sysRoot)) {
        const QString dir = name == disk ? base : base + u'/' + name;
        for (const QString& holder : SysBlock::holdersIn(dir)) {
            const QString mapped = QFile::decodeName(
                firstLineOf(SysBlock::folder(holder, sysRoot) + QLatin1String("/dm/name")));
            const KernelHolder h{KernelHolder::Kind::stackedDevice,
                                 QStringLiteral("/dev/") + holder, mapped};
            if (!found.contains(h)) found << h;
        }
    }
    return found;
}

} // namespace

namespace KernelHolders {

QList<KernelHolder> find(const QString& disk, const ProcHolders::Target& target,
                         const QString& sysRoot, const QString& swapsPath) {
    if (target.devices.isEmpty()) return {};
    return loopDevices(disk, target, sysRoot) + swapAreas(target, swapsPath) +
           stackedDevices(disk, sysRoot);
}

std::optional<SwapLine> parseSwapsLine(QByteArrayView line) {
    // "path type size used priority", the path with blanks and backslashes escaped in octal.
    const QList<QByteArray> fields = line.toByteArray().simplified().split(' ');
    if (fields.size() < 2 || fields[0].isEmpty()) return std::nullopt;
    const bool file = fields[1] == "file";
    if (!file && fields[1] != "partition") return std::nullopt;
    return SwapLine{ProcHolders::decodePath(fields[0]), file};
}

} // namespace KernelHolders
