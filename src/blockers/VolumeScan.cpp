#include "VolumeScan.h"

#include "platform/DiskHolders.h"

#include <QtConcurrent>

namespace {

// The process table as the system keeps it, or as ps prints it where it cannot be read.
Found<ProcessTable> tableOf(const DiskHolders* holders, const ScanTools& tools) {
    if (holders)
        if (auto table = holders->processTable()) {
            if (table->isEmpty()) return {{}, QStringLiteral("the system listed no process")};
            return {std::move(*table), std::nullopt};
        }
    return processTable(tools);
}

// The holders and, side by side with finding them, the process table; a failure of either
// fails the scan.
template <typename FindHolders>
VolumeScan scanWith(FindHolders findHolders, const DiskHolders* system, const ScanTools& tools) {
    QFuture<std::pair<Found<ProcessTable>, CpuReadings>> pending =
        QtConcurrent::run([system, &tools] {
            Found<ProcessTable> table = tableOf(system, tools);
            CpuReadings read =
                !table.error && tools.onTable ? tools.onTable(table.value) : CpuReadings{};
            return std::pair{std::move(table), std::move(read)};
        });
    Found<QList<Holder>> holders = findHolders();
    auto [table, read] = pending.result();
    if (holders.error && table.error) return {{}, {}, *holders.error + "; " + *table.error};
    if (holders.error || table.error) return {{}, {}, holders.error ? holders.error : table.error};
    VolumeScan scan{std::move(holders.value), std::move(table.value), std::nullopt};
    scan.tableReadings = std::move(read);
    return scan;
}

Found<QList<Holder>> processesOf(const DiskHolding& holding) {
    return {holding.processes, holding.error};
}

VolumeScan withHolding(VolumeScan scan, DiskHolding holding) {
    if (scan.error) return scan;
    scan.kernelHolders = std::move(holding.kernel);
    scan.unreadable = holding.unreadable;
    scan.signs = std::move(holding.signs);
    return scan;
}

// The disk's holders added to those found at the mount point, each process once, in pid order;
// its kernel holders and signs with them.
void withDiskHolders(VolumeScan& scan, const DiskHolding& disk) {
    if (disk.error) return;
    for (const Holder& h : disk.processes) {
        const bool known = std::any_of(scan.holders.begin(), scan.holders.end(),
                                       [&h](const Holder& seen) { return seen.pid == h.pid; });
        if (!known) scan.holders << h;
    }
    std::sort(scan.holders.begin(), scan.holders.end(),
              [](const Holder& a, const Holder& b) { return a.pid < b.pid; });
    scan.kernelHolders = disk.kernel;
    scan.signs = disk.signs;
}

} // namespace

VolumeScan scanVolume(const QString& mountPoint, const ScanTools& tools) {
    return scanWith([&] { return openFileHolders(mountPoint, tools); }, nullptr, tools);
}

VolumeScan scanVolume(const QString& mountPoint, const DiskHolders& holders,
                      const ScanTools& tools) {
    return scanWith(
        [&] {
            if (const auto found = holders.atMountPoint(mountPoint)) return processesOf(*found);
            return openFileHolders(mountPoint, tools);
        },
        &holders, tools);
}

VolumeScan scanMounted(const QString& mountPoint, const QString& disk, const DiskHolders& holders,
                       const ScanTools& tools) {
    DiskHolding whole;
    VolumeScan scan = scanWith(
        [&] {
            whole = holders.find(disk);
            // By device number, the disk's holders are all those lsof finds at the mount point.
            if (holders.findsOpenFiles() && !whole.error) return processesOf(whole);
            return openFileHolders(mountPoint, tools);
        },
        &holders, tools);
    if (!scan.error) withDiskHolders(scan, whole);
    return scan;
}

VolumeScan scanDisk(const QString& disk, const DiskHolders& holders, const ScanTools& tools) {
    DiskHolding holding;
    VolumeScan scan = scanWith(
        [&] {
            holding = holders.find(disk);
            return processesOf(holding);
        },
        &holders, tools);
    return withHolding(std::move(scan), std::move(holding));
}

VolumeScan scanFound(DiskHolding holding, const DiskHolders& holders, const ScanTools& tools) {
    VolumeScan scan = scanWith([&] { return processesOf(holding); }, &holders, tools);
    return withHolding(std::move(scan), std::move(holding));
}
