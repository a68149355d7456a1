#include "ScanTasks.h"

#include "Ollama.h"
#include "platform/OffThread.h"

QCoro::Task<VolumeScan> ScanTasks::volume(QString mountPoint, const DiskHolders& holders,
                                          ScanTools tools) {
    auto work = [mountPoint, &holders, tools] { return scanVolume(mountPoint, holders, tools); };
    return offThread(work);
}

QCoro::Task<VolumeScan> ScanTasks::disk(QString disk, const DiskHolders& holders, ScanTools tools) {
    auto work = [disk, &holders, tools] { return scanDisk(disk, holders, tools); };
    return offThread(work);
}

QCoro::Task<VolumeScan> ScanTasks::found(DiskHolding holding, const DiskHolders& holders,
                                         ScanTools tools) {
    auto work = [holding, &holders, tools] { return scanFound(holding, holders, tools); };
    return offThread(work);
}

QCoro::Task<QList<KernelHolder>> ScanTasks::kernel(QString disk, const DiskHolders& holders) {
    auto work = [disk, &holders] { return holders.kernel(disk); };
    return offThread(work);
}

QCoro::Task<bool> ScanTasks::ollamaOnDrive(QString mountPoint, const ServiceEnvironment& services) {
    auto work = [mountPoint, &services] {
        return ollamaModelsOnDrive(mountPoint, OllamaSources::system(services));
    };
    return offThread(work);
}
