#pragma once

#include <QString>
#include <optional>

// The chosen volume as the disk utility describes it right now.
struct VolumeInfo {
    QString uuid;      // as the caller asked for it
    QString name;      // empty when the volume has none
    QString container; // the whole disk that the unmount and mount commands act on
    std::optional<QString> mountPoint;
    bool encrypted = false; // its file system lives in an encrypted container
    bool locked = false;    // that container is locked: the volume is attached but unreadable
    bool operator==(const VolumeInfo&) const = default;
};
