#pragma once

#include "MacTools.h"
#include "platform/BlockingDiskUtility.h"

#include <QMutex>

// The disk utility as the command-line tool that answers in property lists. The program path is
// a parameter so a recorded stand-in can take its place.
class DiskutilTool final : public BlockingDiskUtility {
  public:
    explicit DiskutilTool(QString program = QLatin1String(MacTools::diskutil));

    std::optional<VolumeInfo> volumeInfo(const QString& uuid) const override;
    DiskOutcome unmountDisk(const QString& disk) const override;
    DiskOutcome forceUnmountDisk(const QString& disk) const override;
    DiskOutcome mountDisk(const QString& disk) const override;
    // A forced unmount there cuts open files off, so an unmounted disk is free.
    DiskUse inUse(const QString&) const override { return {}; }
    // Why the last lookup of this UUID found nothing, when diskutil itself failed; an empty
    // UUID asks diskutil for its list of disks.
    QString lookupProblem(const QString& uuid) const override;

  private:
    QString m_program;
    // The last lookup's problem, kept so that telling it costs no second run.
    mutable QMutex m_mutex;
    mutable QString m_lookedUp;
    mutable QString m_problem;
};
