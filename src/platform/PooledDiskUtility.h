#pragma once

#include "BlockingDiskUtility.h"
#include "DiskUtility.h"

#include <memory>

// A blocking disk utility awaited: each call runs on the thread pool, and the caller resumes on
// its own thread. The tool is shared with the calls under way, so it outlives them.
class PooledDiskUtility final : public DiskUtility {
  public:
    explicit PooledDiskUtility(std::shared_ptr<const BlockingDiskUtility> tool);
    QCoro::Task<std::optional<VolumeInfo>> volumeInfo(QString uuid) const override;
    QCoro::Task<DiskOutcome> unmountDisk(QString disk) const override;
    QCoro::Task<DiskOutcome> forceUnmountDisk(QString disk) const override;
    QCoro::Task<DiskOutcome> mountDisk(QString disk) const override;
    QCoro::Task<DiskOutcome> unlockDisk(QString disk, QString passphrase) const override;
    QCoro::Task<DiskOutcome> powerOffDisk(QString disk) const override;
    QCoro::Task<DiskUse> inUse(QString disk) const override;
    QCoro::Task<QString> lookupProblem(QString uuid) const override;
    bool forceDetachesLazily() const override { return m_tool->forceDetachesLazily(); }

  private:
    std::shared_ptr<const BlockingDiskUtility> m_tool;
};
