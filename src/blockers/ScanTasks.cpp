#include "ScanTasks.h"

#include "Ollama.h"
#include "platform/OffThread.h"

namespace {

using Processes = Found<QList<Holder>>;

struct TableRead {
    Found<ProcessTable> table;
    CpuReadings readings; // what the tools' onTable read from it
};

Processes processesOf(const DiskHolding& holding) {
    return {holding.processes, holding.error};
}

// lsof's holders at the mount point.
QCoro::Task<Processes> openFiles(QString mountPoint, ScanTools tools) {
    auto work = [mountPoint, tools] { return openFileHolders(mountPoint, tools); };
    co_return co_await offThread(work);
}

// The process table as the system keeps it, or as ps prints it where it cannot be read, and
// what onTable reads from it as soon as it is read.
QCoro::Task<TableRead> readTable(const DiskHolders* system, ScanTools tools) {
    std::optional<ProcessTable> kept;
    if (system) kept = co_await system->processTable();
    auto work = [kept = std::move(kept), tools]() -> TableRead {
        Found<ProcessTable> table;
        if (!kept)
            table = processTable(tools);
        else if (kept->isEmpty())
            table.error = QStringLiteral("the system listed no process");
        else
            table.value = *kept;
        CpuReadings read =
            !table.error && tools.onTable ? tools.onTable(table.value) : CpuReadings{};
        return {std::move(table), std::move(read)};
    };
    co_return co_await offThread(work);
}

// The holders and the table together; a failure of either fails the scan.
VolumeScan together(Processes holders, TableRead read) {
    const auto& table = read.table;
    if (holders.error && table.error) return {{}, {}, *holders.error + "; " + *table.error};
    if (holders.error || table.error) return {{}, {}, holders.error ? holders.error : table.error};
    VolumeScan scan{std::move(holders.value), std::move(read.table.value), std::nullopt};
    scan.tableReadings = std::move(read.readings);
    return scan;
}

// The holders a finding coroutine gives and, read meanwhile, the table.
QCoro::Task<VolumeScan> scanWith(QCoro::Task<Processes>& finding, const DiskHolders* system,
                                 ScanTools tools) {
    QCoro::Task<TableRead> reading = readTable(system, std::move(tools));
    Processes holders = co_await finding;
    TableRead read = co_await reading;
    co_return together(std::move(holders), std::move(read));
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

QCoro::Task<Processes> atMountPoint(QString mountPoint, const DiskHolders& holders,
                                    ScanTools tools) {
    if (const auto found = co_await holders.atMountPoint(mountPoint)) co_return processesOf(*found);
    co_return co_await openFiles(mountPoint, std::move(tools));
}

// The disk's holders by device number, kept in whole. At a mount point, lsof's there instead
// when they may be more.
QCoro::Task<Processes> byDevice(QString disk, const DiskHolders& holders, DiskHolding& whole,
                                std::optional<QString> mountPoint, ScanTools tools) {
    whole = co_await holders.find(disk);
    // By device number, the disk's holders are all those lsof finds at the mount point.
    if (!mountPoint || (holders.findsOpenFiles() && !whole.error)) co_return processesOf(whole);
    co_return co_await openFiles(*mountPoint, std::move(tools));
}

QCoro::Task<Processes> ready(Processes processes) {
    co_return processes;
}

} // namespace

QCoro::Task<VolumeScan> ScanTasks::volume(QString mountPoint, ScanTools tools) {
    QCoro::Task<Processes> finding = openFiles(mountPoint, tools);
    co_return co_await scanWith(finding, nullptr, std::move(tools));
}

QCoro::Task<VolumeScan> ScanTasks::volume(QString mountPoint, const DiskHolders& holders,
                                          ScanTools tools) {
    // What the user may be editing there is looked for meanwhile.
    QCoro::Task<QList<EditedFile>> editing = holders.editedFiles(mountPoint);
    QCoro::Task<Processes> finding = atMountPoint(mountPoint, holders, tools);
    VolumeScan scan = co_await scanWith(finding, &holders, std::move(tools));
    QList<EditedFile> edited = co_await editing;
    if (!scan.error) scan.edited = std::move(edited);
    co_return scan;
}

QCoro::Task<VolumeScan> ScanTasks::mounted(QString mountPoint, QString disk,
                                           const DiskHolders& holders, ScanTools tools) {
    DiskHolding whole;
    QCoro::Task<QList<EditedFile>> editing = holders.editedFiles(mountPoint);
    QCoro::Task<Processes> finding = byDevice(disk, holders, whole, mountPoint, tools);
    VolumeScan scan = co_await scanWith(finding, &holders, std::move(tools));
    QList<EditedFile> edited = co_await editing;
    if (!scan.error) {
        withDiskHolders(scan, whole);
        scan.edited = std::move(edited);
    }
    co_return scan;
}

QCoro::Task<VolumeScan> ScanTasks::disk(QString disk, const DiskHolders& holders, ScanTools tools) {
    DiskHolding holding;
    QCoro::Task<Processes> finding = byDevice(disk, holders, holding, std::nullopt, tools);
    VolumeScan scan = co_await scanWith(finding, &holders, std::move(tools));
    co_return withHolding(std::move(scan), std::move(holding));
}

QCoro::Task<VolumeScan> ScanTasks::found(DiskHolding holding, const DiskHolders& holders,
                                         ScanTools tools) {
    QCoro::Task<Processes> finding = ready(processesOf(holding));
    VolumeScan scan = co_await scanWith(finding, &holders, std::move(tools));
    co_return withHolding(std::move(scan), std::move(holding));
}

QCoro::Task<bool> ScanTasks::ollamaOnDrive(QString mountPoint, const ServiceEnvironment& services) {
    const OllamaSources sources = co_await OllamaSources::system(services);
    // Resolving the store's links reads the drive, which can stall.
    auto work = [mountPoint, sources] { return ollamaModelsOnDrive(mountPoint, sources); };
    co_return co_await offThread(work);
}
