#include "KernelVolumes.h"

#include "MountTable.h"
#include "ProcHolders.h"
#include "SysBlock.h"

#include <QDir>
#include <QFileInfo>
#include <cctype>
#include <sys/sysmacros.h>

namespace {

const QDir::Filters anyEntry =
    QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot;

// The links in a folder of /dev/disk links whose decoded name is the name.
QStringList linksNamed(const QString& folder, const QString& name, Qt::CaseSensitivity cs) {
    QStringList found;
    const QDir dir(folder);
    for (const QString& entry : dir.entryList(anyEntry, QDir::Name))
        if (KernelVolumes::decodeLinkName(entry).compare(name, cs) == 0)
            found << dir.filePath(entry);
    return found;
}

// The kernel name of the device a link leads to; empty unless it leads into the device folder.
QString deviceNameOf(const QString& link, const QString& devFolder) {
    const QString target = QFileInfo(link).symLinkTarget();
    if (target.isEmpty()) return {};
    const QFileInfo device(target);
    return device.absolutePath() == devFolder ? device.fileName() : QString();
}

// The whole disk that holds a block device: itself, or a partition's parent, in whose sysfs
// folder the partition's lies. Empty when sysfs does not confirm the parent.
QString diskOf(const QString& name, const QString& sysRoot) {
    const QString folder = SysBlock::folder(name, sysRoot);
    if (!QFileInfo::exists(folder + QLatin1String("/partition"))) return name;
    const QString disk = QFileInfo(QFileInfo(folder).canonicalFilePath()).dir().dirName();
    return ProcHolders::blockNamesOfDisk(disk, sysRoot).contains(name) ? disk : QString();
}

// Where the device is mounted: by its number or, for btrfs and FUSE file systems whose mounts
// carry numbers of their own, by the source naming the device.
std::optional<QString> mountPointOf(const QString& name, quint64 number,
                                    const QList<MountTable::Mount>& mounts) {
    const QString node = QLatin1String("/dev/") + name;
    std::optional<QString> first;
    for (const MountTable::Mount& m : mounts) {
        const bool byNumber = !m.anonymousDevice() && m.device == number;
        const bool bySource = m.source == node || (m.source.startsWith(QLatin1String("/dev/")) &&
                                                   QFileInfo(m.source).canonicalFilePath() == node);
        if (!byNumber && !bySource) continue;
        // A bind mount of one folder or a btrfs subvolume may come before the whole.
        if (m.root == QLatin1String("/")) return m.mountPoint;
        if (!first) first = m.mountPoint;
    }
    return first;
}

} // namespace

QString KernelVolumes::decodeLinkName(const QString& name) {
    const QByteArray encoded = name.toUtf8();
    const auto hexAt = [&encoded](qsizetype i) {
        return i < encoded.size() && std::isxdigit(uchar(encoded[i]));
    };
    QByteArray decoded;
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        // udev escapes each byte it does not allow, the backslash too, so "\xNN" is always one.
        if (encoded[i] == '\\' && encoded.mid(i + 1, 1) == "x" && hexAt(i + 2) && hexAt(i + 3)) {
            decoded += char(encoded.mid(i + 2, 2).toInt(nullptr, 16));
            i += 3;
        } else {
            decoded += encoded[i];
        }
    }
    return QString::fromUtf8(decoded);
}

std::optional<VolumeInfo> KernelVolumes::volumeOf(const QString& uuid, const QString& diskLinks,
                                                  const QString& sysRoot,
                                                  const QString& mountTable) {
    if (uuid.isEmpty()) return std::nullopt;
    const QStringList links =
        linksNamed(diskLinks + QLatin1String("/by-uuid"), uuid, Qt::CaseInsensitive);
    if (links.size() != 1) return std::nullopt; // none, or no telling which
    const QString devFolder = QFileInfo(QDir::cleanPath(diskLinks)).absolutePath();
    const QString name = deviceNameOf(links.first(), devFolder);
    if (name.isEmpty()) return std::nullopt;
    const auto number = SysBlock::deviceNumber(name, sysRoot);
    const QString disk = number ? diskOf(name, sysRoot) : QString();
    if (disk.isEmpty()) return std::nullopt;
    VolumeInfo info{uuid, {}, disk, mountPointOf(name, *number, MountTable::read(mountTable))};
    const QDir byLabel(diskLinks + QLatin1String("/by-label"));
    for (const QString& entry : byLabel.entryList(anyEntry, QDir::Name))
        if (deviceNameOf(byLabel.filePath(entry), devFolder) == name) {
            info.name = decodeLinkName(entry);
            break;
        }
    return info;
}
