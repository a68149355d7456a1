#include "VolumeScan.h"

#include "platform/DiskHolders.h"

#include <QtConcurrent>

namespace {

// The holders and, side by side with finding them, the process table; a failure of either
// fails the scan.
template <typename FindHolders>
VolumeScan scanWith(FindHolders findHolders, const ScanTools& tools) {
    QFuture<Found<ProcessTable>> pending =
        QtConcurrent::run([&tools] { return processTable(tools); });
    Found<QList<Holder>> holders = findHolders();
    Found<ProcessTable> table = pending.result();
    if (holders.error && table.error) return {{}, {}, *holders.error + "; " + *table.error};
    if (holders.error || table.error) return {{}, {}, holders.error ? holders.error : table.error};
    return {std::move(holders.value), std::move(table.value), std::nullopt};
}

} // namespace

VolumeScan scanVolume(const QString& mountPoint, const ScanTools& tools) {
    return scanWith([&] { return openFileHolders(mountPoint, tools); }, tools);
}

namespace {

VolumeScan withHolding(VolumeScan scan, DiskHolding holding) {
    if (scan.error) return scan;
    scan.kernelHolders = std::move(holding.kernel);
    scan.unreadable = holding.unreadable;
    scan.signs = std::move(holding.signs);
    return scan;
}

} // namespace

VolumeScan scanDisk(const QString& disk, const DiskHolders& holders, const ScanTools& tools) {
    DiskHolding holding;
    VolumeScan scan = scanWith(
        [&] {
            holding = holders.find(disk);
            return Found<QList<Holder>>{holding.processes, holding.error};
        },
        tools);
    return withHolding(std::move(scan), std::move(holding));
}

VolumeScan scanFound(DiskHolding holding, const ScanTools& tools) {
    VolumeScan scan = scanWith(
        [&] {
            return Found<QList<Holder>>{holding.processes, holding.error};
        },
        tools);
    return withHolding(std::move(scan), std::move(holding));
}
