#pragma once

#include "VolumeList.h"

// The mounted volumes, read by calls that block while the system is asked: what a backend lists
// them with. The program awaits it as a VolumeList through PooledVolumeList; command-line modes
// and tests may call it directly.
class BlockingVolumeList {
  public:
    virtual ~BlockingVolumeList() = default;
    // In the system's own order.
    virtual QList<MountedVolume> mountedVolumes() const = 0;
    // Where removable volumes are mounted, each ending with "/".
    virtual QStringList mediaDirectories() const = 0;
};
