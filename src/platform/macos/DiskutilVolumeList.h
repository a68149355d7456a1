#pragma once

#include "MacTools.h"
#include "platform/BlockingVolumeList.h"

// The mounted volumes as the disk utility lists them (`diskutil list -plist`), each volume where
// removable drives are mounted asked whether it is internal (`diskutil info -plist`).
class DiskutilVolumeList final : public BlockingVolumeList {
  public:
    explicit DiskutilVolumeList(QString program = QLatin1String(MacTools::diskutil));

    QList<MountedVolume> mountedVolumes() const override;
    QStringList mediaDirectories() const override;

  private:
    QString m_program;
};
