#pragma once

#include "platform/VolumeInfo.h"

#include <QString>
#include <optional>

// A volume as the kernel and udev show it to any user, for when the disk service does not
// answer: the links under /dev/disk, sysfs and our mount table. Nothing here writes.
namespace KernelVolumes {

// The volume whose file system carries a UUID (compared without regard to case): the device its
// by-uuid link leads to, the whole disk that holds it, its label from by-label (empty when it has
// none) and where it is mounted, a mount of the whole file system (root "/") before others.
// Nothing for an empty or unknown UUID, or a link that leads to no block device of sysRoot. udev
// keeps one link per UUID, so a cloned volume's twin is not seen here.
std::optional<VolumeInfo>
volumeOf(const QString& uuid, const QString& diskLinks = QStringLiteral("/dev/disk"),
         const QString& sysRoot = QStringLiteral("/sys"),
         const QString& mountTable = QStringLiteral("/proc/self/mountinfo"));

// The name of a link under /dev/disk with udev's escapes ("\x2f" for "/") undone.
QString decodeLinkName(const QString& name);

} // namespace KernelVolumes
