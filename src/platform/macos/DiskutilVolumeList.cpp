#include "DiskutilVolumeList.h"

#include "Diskutil.h"

DiskutilVolumeList::DiskutilVolumeList(QString program) : m_program(std::move(program)) {}

QList<MountedVolume> DiskutilVolumeList::mountedVolumes() const {
    const auto list = Diskutil::query(m_program, {"list", "-plist"}).dictionary;
    if (!list) return {};
    const QStringList media = mediaDirectories();
    QList<MountedVolume> volumes;
    for (const ListedVolume& listed : Diskutil::mountedVolumes(*list)) {
        MountedVolume volume;
        volume.path = listed.mountPoint;
        // The disk utility knows the disks attached to this machine only; no share is one.
        volume.isLocal = true;
        volume.isRoot = listed.mountPoint == u'/';
        volume.uuid = listed.uuid;
        volume.name = listed.name;
        // Each question is one more run of diskutil, so only the volumes that can be offered
        // as a drive are asked; the rest stay unknown, which never makes a drive of them.
        const bool offered = std::any_of(media.begin(), media.end(), [&](const QString& dir) {
            return listed.mountPoint.startsWith(dir);
        });
        if (offered && !listed.device.isEmpty())
            if (const auto info =
                    Diskutil::query(m_program, {"info", "-plist", listed.device}).dictionary)
                volume.isInternal = Diskutil::isInternal(*info);
        volumes << volume;
    }
    return volumes;
}

QStringList DiskutilVolumeList::mediaDirectories() const {
    return {QStringLiteral("/Volumes/")};
}
