#pragma once

#include "platform/BlockingVolumeList.h"

#include <QMutex>

// A volume list with whatever mounts a test sets; safe to read from worker threads.
class FakeVolumes final : public BlockingVolumeList {
  public:
    QList<MountedVolume> volumes;
    QStringList media{QStringLiteral("/media/"), QStringLiteral("/run/media/")};

    void setVolumes(const QList<MountedVolume>& v) {
        QMutexLocker lock(&m_mutex);
        volumes = v;
    }
    QList<MountedVolume> mountedVolumes() const override {
        QMutexLocker lock(&m_mutex);
        return volumes;
    }
    QStringList mediaDirectories() const override { return media; }

  private:
    mutable QMutex m_mutex;
};
