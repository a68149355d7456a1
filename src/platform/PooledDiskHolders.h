#pragma once

#include "BlockingDiskHolders.h"
#include "PooledTool.h"

// Blocking disk holders awaited, each look on the thread pool.
class PooledDiskHolders final : public DiskHolders {
  public:
    explicit PooledDiskHolders(std::shared_ptr<const BlockingDiskHolders> holders)
        : m_holders(std::move(holders)) {}
    QCoro::Task<DiskHolding> find(QString disk) const override {
        return m_holders([disk](const BlockingDiskHolders& holders) { return holders.find(disk); });
    }
    QCoro::Task<QList<KernelHolder>> kernel(QString disk) const override {
        return m_holders(
            [disk](const BlockingDiskHolders& holders) { return holders.kernel(disk); });
    }
    QCoro::Task<std::optional<DiskHolding>> atMountPoint(QString mountPoint) const override {
        return m_holders([mountPoint](const BlockingDiskHolders& holders) {
            return holders.atMountPoint(mountPoint);
        });
    }
    bool findsOpenFiles() const override { return m_holders.tool().findsOpenFiles(); }
    QCoro::Task<std::optional<ProcessTable>> processTable() const override {
        return m_holders([](const BlockingDiskHolders& holders) { return holders.processTable(); });
    }
    QCoro::Task<QList<EditedFile>> editedFiles(QString mountPoint) const override {
        return m_holders([mountPoint](const BlockingDiskHolders& holders) {
            return holders.editedFiles(mountPoint);
        });
    }

  private:
    PooledTool<BlockingDiskHolders> m_holders;
};
