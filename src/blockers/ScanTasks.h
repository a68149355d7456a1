#pragma once

#include "VolumeScan.h"

#include <QCoroTask>

class ServiceEnvironment;

// The scans awaited: each blocks within the tools' limits (lsof, ps, /proc, the service
// manager), so each runs on the thread pool and the caller resumes on its own thread. What they
// are handed must outlive them.
namespace ScanTasks {

QCoro::Task<VolumeScan> volume(QString mountPoint, const DiskHolders& holders,
                               ScanTools tools = {});
QCoro::Task<VolumeScan> disk(QString disk, const DiskHolders& holders, ScanTools tools = {});
QCoro::Task<VolumeScan> found(DiskHolding holding, const DiskHolders& holders,
                              ScanTools tools = {});
// Only the loop devices, swap areas and stacked devices that use the disk.
QCoro::Task<QList<KernelHolder>> kernel(QString disk, const DiskHolders& holders);
// Whether Ollama's model store, as the system would start the server, is on the drive.
QCoro::Task<bool> ollamaOnDrive(QString mountPoint, const ServiceEnvironment& services);

} // namespace ScanTasks
