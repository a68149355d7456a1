#pragma once

#include <QList>
#include <QString>
#include <optional>

// One mounted file system as the system describes it; absent values are unknown.
struct MountedVolume {
    QString path;
    std::optional<bool> isLocal;
    std::optional<bool> isInternal;
    std::optional<bool> isRoot;
    std::optional<QString> uuid;
    std::optional<QString> name;
    bool operator==(const MountedVolume&) const = default;
};

// The mounted volumes, in the system's own order.
class VolumeList {
  public:
    virtual ~VolumeList() = default;
    virtual QList<MountedVolume> mountedVolumes() const = 0;
    // Where removable volumes are mounted, each ending with "/".
    virtual QStringList mediaDirectories() const = 0;
};
