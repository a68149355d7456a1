#pragma once

#include "platform/CopyProgress.h"

#include <optional>

// How far a process writing a file has got, read from its descriptors in /proc: where it is in
// the file it writes, against the largest regular file it has open for reading only (what it
// copies from). Nothing when it no longer writes that file.
namespace ProcCopyProgress {

std::optional<CopyProgress> of(int pid, const QString& file,
                               const QString& procRoot = QStringLiteral("/proc"));

} // namespace ProcCopyProgress
