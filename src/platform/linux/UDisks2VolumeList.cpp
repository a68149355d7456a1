#include "UDisks2VolumeList.h"

#include "UDisks2Cache.h"

namespace {

// By device number where the kernel gives the device's own; btrfs and FUSE file systems
// (ntfs-3g) carry an anonymous one, so UDisks2's mount points and the mount source name the
// device there.
const UDisks2::Block* blockOf(const MountTable::Mount& mount, const QList<UDisks2::Block>& blocks) {
    const UDisks2::Block* known = nullptr;
    for (const auto& b : blocks) {
        const bool byNumber = !mount.anonymousDevice() && b.deviceNumber == mount.device;
        const bool byMount = b.hasFilesystem &&
                             (b.mountPoints.contains(mount.mountPoint) || b.device == mount.source);
        if (byNumber || byMount) known = &b;
    }
    return known;
}

} // namespace

UDisks2VolumeList::UDisks2VolumeList(QString mountInfoPath)
    : m_mountInfoPath(std::move(mountInfoPath)) {}

QStringList UDisks2VolumeList::mediaDirectories() const {
    return {QStringLiteral("/media/"), QStringLiteral("/run/media/")};
}

QCoro::Task<QList<MountedVolume>> UDisks2VolumeList::mountedVolumes() const {
    // Read before the first wait: the list may go while the service is asked.
    const QList<MountTable::Mount> mounts = MountTable::read(m_mountInfoPath);
    if (mounts.isEmpty()) co_return QList<MountedVolume>();
    const UDisks2::BlocksRead blocks = co_await UDisks2::Cache::blocks();
    co_return volumesOf(mounts, blocks.blocks);
}

QList<MountedVolume> UDisks2VolumeList::volumesOf(const QList<MountTable::Mount>& mounts,
                                                  const QList<UDisks2::Block>& blocks) {
    QList<MountedVolume> result;
    for (const MountTable::Mount& mount : mounts) {
        MountedVolume volume;
        volume.path = mount.mountPoint;
        volume.isRoot = volume.path == QLatin1String("/");
        if (const UDisks2::Block* known = blockOf(mount, blocks)) {
            volume.isLocal = true;
            // A volume the system asks to hide is never offered.
            volume.isInternal = known->hintSystem || known->hintIgnore;
            if (!known->uuid.isEmpty()) volume.uuid = known->uuid;
            if (!known->label.isEmpty()) volume.name = known->label;
        } else {
            // Not a block device UDisks2 manages: a system device, or not local at all.
            volume.isLocal = mount.source.startsWith(QLatin1String("/dev/"));
            volume.isInternal = true;
        }
        result << volume;
    }
    return result;
}
