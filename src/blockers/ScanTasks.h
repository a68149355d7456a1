#pragma once

#include "VolumeScan.h"

#include <QCoroTask>

class ServiceEnvironment;

// The scans awaited. Each takes the holders and, side by side, the process table: where the
// system can be read directly (DiskHolders says so) both come from it, awaited; elsewhere lsof
// and ps are run, each on the thread pool as they block for their lifetime (within the tools'
// limits). What they are handed must outlive them.
namespace ScanTasks {

// The holders of the file system mounted at mountPoint, by lsof and ps.
QCoro::Task<VolumeScan> volume(QString mountPoint, ScanTools tools = {});
// The same, found the system's way where it has one.
QCoro::Task<VolumeScan> volume(QString mountPoint, const DiskHolders& holders,
                               ScanTools tools = {});
// The holders of a mounted volume, with what the unmount of its whole disk will meet beyond
// them: holders found by device number (on other volumes of the disk, in other subvolumes, in
// other namespaces), mounts elsewhere, and what the kernel holds the disk with.
QCoro::Task<VolumeScan> mounted(QString mountPoint, QString disk, const DiskHolders& holders,
                                ScanTools tools = {});
// The same for every volume of a whole disk, mounted or detached, by device number, with what
// the system finds holding it.
QCoro::Task<VolumeScan> disk(QString disk, const DiskHolders& holders, ScanTools tools = {});
// The same for what was already found to hold a disk (by the look that judged it), so the holders
// shown are the ones that decided; only the process table is taken now.
QCoro::Task<VolumeScan> found(DiskHolding holding, const DiskHolders& holders,
                              ScanTools tools = {});
// Whether Ollama's model store, as the system would start the server, is on the drive.
QCoro::Task<bool> ollamaOnDrive(QString mountPoint, const ServiceEnvironment& services);

} // namespace ScanTasks
