#pragma once

#include "WriteProgress.h"

#include <QFuture>
#include <QStringList>
#include <optional>

// The writing out of a disk's pending data before it is unmounted, and the counters that tell how
// far it has got. Safe to use from any thread.
class DiskWrites {
  public:
    virtual ~DiskWrites() = default;
    // One look at the whole disk's write counters and the system's unwritten data; nothing
    // where the system keeps no such counters. Cheap: two or three small files.
    virtual std::optional<WriteProgress::Sample> sample(const QString& disk) const = 0;
    // Starts writing out what the disk's mounted file systems still hold in memory; the future
    // ends once it is on the disk, with what could not be written out (empty when all was). It
    // may be abandoned: the writing goes on and ends by itself, harming nothing.
    virtual QFuture<QStringList> flush(const QString& disk) const = 0;
};

// Where the unmount itself writes everything out and no counters can be read (macOS's diskutil).
class UnmountFlushes final : public DiskWrites {
  public:
    std::optional<WriteProgress::Sample> sample(const QString&) const override { return {}; }
    QFuture<QStringList> flush(const QString&) const override {
        return QtFuture::makeReadyFuture(QStringList());
    }
};
