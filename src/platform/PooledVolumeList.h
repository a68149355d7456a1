#pragma once

#include "BlockingVolumeList.h"
#include "PooledTool.h"

// A blocking volume list awaited, each call on the thread pool.
class PooledVolumeList final : public VolumeList {
  public:
    explicit PooledVolumeList(std::shared_ptr<const BlockingVolumeList> list)
        : m_list(std::move(list)) {}
    QCoro::Task<QList<MountedVolume>> mountedVolumes() const override {
        return m_list([](const BlockingVolumeList& list) { return list.mountedVolumes(); });
    }
    QStringList mediaDirectories() const override { return m_list.tool().mediaDirectories(); }

  private:
    PooledTool<BlockingVolumeList> m_list;
};
