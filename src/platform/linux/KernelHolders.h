#pragma once

#include "ProcHolders.h"
#include "platform/KernelHolder.h"

#include <QByteArrayView>
#include <QList>
#include <QSet>
#include <optional>

// What in the kernel uses a disk without any process holding it, read from sysfs and
// /proc/swaps. lsof and /proc/PID list none of it.
namespace KernelHolders {

// The loop devices backed by a file on the disk or by the disk itself, the swap areas on it and
// the devices stacked on it, for a whole disk (kernel name, "sdb") whose device numbers, and its
// partitions', are given with the numbers and ids of its file systems (see ProcHolders::Target).
// A loop device is asked for its backing file's device where that is allowed (root, group disk),
// which finds it even on a lazily detached file system; otherwise its backing file's path is
// followed, as a swap file's always is, which only leads somewhere while the file system is
// mounted.
QList<KernelHolder> find(const QString& disk, const ProcHolders::Target& target,
                         const QString& sysRoot = QStringLiteral("/sys"),
                         const QString& swapsPath = QStringLiteral("/proc/swaps"));

// One line of /proc/swaps: the path, the kernel's escapes undone, and whether it is a file
// rather than a partition. Nothing for the heading or a line of another type.
struct SwapLine {
    QString path;
    bool file = false;
    bool operator==(const SwapLine&) const = default;
};
std::optional<SwapLine> parseSwapsLine(QByteArrayView line);

} // namespace KernelHolders
