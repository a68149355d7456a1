#pragma once

#include "platform/Clock.h"
#include "platform/WriteProgress.h"

#include <QByteArrayView>
#include <QString>
#include <optional>

// The kernel's counters of a disk's writing (/sys/block/DISK/stat and inflight) and of the
// system's unwritten data (/proc/meminfo). The parsers read nothing but the text given them and
// give nothing for a text that is not wholly what they expect.
namespace WriteCounters {

// Sectors written (field 7) of a disk's stat line: 11, 15 or 17 decimal fields, as kernels
// since 2.6 write them (Documentation/block/stat.rst).
std::optional<quint64> sectorsWrittenOfStat(QByteArrayView stat);
// Writes in flight (the second of two fields) of an inflight file.
std::optional<quint64> writesOfInflight(QByteArrayView inflight);

// The Dirty and Writeback lines of /proc/meminfo, in bytes.
struct Unwritten {
    quint64 dirtyBytes = 0;
    quint64 writebackBytes = 0;
    bool operator==(const Unwritten&) const = default;
};
// Nothing when either line is missing, repeated, or not "Name: N kB".
std::optional<Unwritten> unwrittenOfMeminfo(QByteArrayView meminfo);

// A sample of a whole disk (kernel name, "sdb", "loop3") at clock's now; nothing when the disk
// is not there, is a partition, or a file cannot be read or parsed.
std::optional<WriteProgress::Sample> sample(const QString& disk, const Clock& clock,
                                            const QString& sysRoot = QStringLiteral("/sys"),
                                            const QString& procRoot = QStringLiteral("/proc"));

} // namespace WriteCounters
