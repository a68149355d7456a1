#pragma once

#include "MountTable.h"
#include "UDisks2Objects.h"
#include "platform/VolumeList.h"

// Mounted file systems in mount-table order, described by UDisks2 where it knows them.
class UDisks2VolumeList final : public VolumeList {
  public:
    explicit UDisks2VolumeList(QString mountInfoPath = QStringLiteral("/proc/self/mountinfo"));
    QCoro::Task<QList<MountedVolume>> mountedVolumes() const override;
    QStringList mediaDirectories() const override;

    // The mounts as volumes, each described by the block device it is a mount of.
    static QList<MountedVolume> volumesOf(const QList<MountTable::Mount>& mounts,
                                          const QList<UDisks2::Block>& blocks);

  private:
    QString m_mountInfoPath;
};
