#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// What sysfs tells of block devices, each in its folder /sys/class/block/NAME (a disk, and a
// link for each of its partitions), said in one place. sysRoot stands in for "/sys" in tests.
namespace SysBlock {

// The folder of a block device by kernel name ("sdb1"); with an empty name, the folder of them
// all, ending in "/".
QString folder(const QString& name, const QString& sysRoot = QStringLiteral("/sys"));

// The device number in the "dev" file of a device's folder ("8:17"), or nothing.
std::optional<quint64> deviceNumberIn(const QString& folder);
// The same of a block device by kernel name.
std::optional<quint64> deviceNumber(const QString& name,
                                    const QString& sysRoot = QStringLiteral("/sys"));

// The kernel names of the devices built on the device of this folder (device-mapper mappings:
// encryption, LVM; RAID arrays), from its "holders" folder.
QStringList holdersIn(const QString& folder);

} // namespace SysBlock
