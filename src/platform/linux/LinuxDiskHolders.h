#pragma once

#include "platform/DiskHolders.h"

// A disk's holders from /sys and /proc.
class LinuxDiskHolders final : public DiskHolders {
  public:
    DiskHolding find(const QString& disk) const override;
    QList<KernelHolder> kernel(const QString& disk) const override;
};
