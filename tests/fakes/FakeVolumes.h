#pragma once

#include "platform/VolumeList.h"

// A volume list with whatever mounts a test sets.
class FakeVolumes final : public VolumeList {
  public:
    QList<MountedVolume> volumes;
    QStringList media{QStringLiteral("/media/"), QStringLiteral("/run/media/")};
    QList<MountedVolume> mountedVolumes() const override { return volumes; }
    QStringList mediaDirectories() const override { return media; }
};
