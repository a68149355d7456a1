#include "ScanTasks.h"

#include "Ollama.h"
#include "platform/OffThread.h"

QCoro::Task<VolumeScan> ScanTasks::volume(QString mountPoint, const DiskHolders& holders) {
    auto work = [mountPoint, &holders] { return scanVolume(mountPoint, holders); };
    return offThread(work);
}

QCoro::Task<VolumeScan> ScanTasks::disk(QString disk, const DiskHolders& holders) {
    auto work = [disk, &holders] { return scanDisk(disk, holders); };
    return offThread(work);
}

QCoro::Task<VolumeScan> ScanTasks::found(DiskHolding holding, const DiskHolders& holders) {
    auto work = [holding, &holders] { return scanFound(holding, holders); };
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
