#pragma once

#include "platform/BlockingDiskHolders.h"

// A disk's holders from /sys and /proc.
class LinuxDiskHolders final : public BlockingDiskHolders {
  public:
    DiskHolding find(const QString& disk) const override;
    QList<KernelHolder> kernel(const QString& disk) const override;
    std::optional<DiskHolding> atMountPoint(const QString& mountPoint) const override;
    bool findsOpenFiles() const override { return true; }
    std::optional<ProcessTable> processTable() const override;
    QList<EditedFile> editedFiles(const QString& mountPoint) const override {
        return editedFilesOn(mountPoint);
    }

    // What holds the disk and every sign of use an ordinary user can read: processes by device
    // number (btrfs subvolumes and FUSE file systems included), mounts in every namespace, loop
    // and swap on it, its device named on another user's command line, and its file systems the
    // kernel still keeps. untraceable: file systems of the disk detached lazily that leave no
    // such trace.
    static DiskHolding survey(const QString& disk, const QStringList& untraceable = {});
};
