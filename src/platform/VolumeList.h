#pragma once

#include <QCoroTask>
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

// The mounted volumes, awaited: how the backend waits for them is its business. What each call
// means is said on BlockingVolumeList, whose answers these are.
class VolumeList {
  public:
    virtual ~VolumeList() = default;
    virtual QCoro::Task<QList<MountedVolume>> mountedVolumes() const = 0;
    // Fixed for the system: known without asking anything.
    virtual QStringList mediaDirectories() const = 0;
};
