#pragma once

#include "BlockingDiskUtility.h"
#include "DiskUtility.h"
#include "PooledTool.h"

// A blocking disk utility awaited, each call on the thread pool.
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
    bool forceDetachesLazily() const override { return m_tool.tool().forceDetachesLazily(); }

  private:
    PooledTool<BlockingDiskUtility> m_tool;
};
