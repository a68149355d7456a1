#pragma once

#include "platform/Clock.h"
#include "platform/DiskWrites.h"

// A disk's writing on Linux: syncfs on each of its mounted file systems, and the block layer's
// counters.
class LinuxDiskWrites final : public DiskWrites {
  public:
    explicit LinuxDiskWrites(const Clock& clock) : m_clock(clock) {}
    std::optional<WriteProgress::Sample> sample(const QString& disk) const override;
    QFuture<QStringList> flush(const QString& disk) const override;

  private:
    const Clock& m_clock;
};
