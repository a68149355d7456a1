#include "VolumeScan.h"

#include "platform/DiskHolders.h"

#include <QtConcurrent>

namespace {

// The holders and, side by side with finding them, the process table.
template <typename FindHolders> VolumeScan scanWith(FindHolders findHolders) {
    QFuture<ProcessTable> table = QtConcurrent::run(processTable);
    VolumeScan scan;
    scan.holders = findHolders();
    scan.table = table.result();
    return scan;
}

} // namespace

VolumeScan scanVolume(const QString& mountPoint) {
    return scanWith([&mountPoint] { return openFileHolders(mountPoint); });
}

VolumeScan scanDisk(const QString& disk) {
    return scanWith([&disk] { return diskHolders(disk); });
}
