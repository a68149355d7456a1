#pragma once

#include "CpuReadings.h"
#include "platform/Shell.h"
#include "platform/ToolPaths.h"

#include <optional>

// The programs a scan runs and the limits they run under; tests put others in their place.
struct ScanTools {
    QString lsof = ToolPaths::lsof();
    QString ps = ToolPaths::ps();
    ShellLimits limits;
    // Run on the process table as soon as it is read, while the holders are still being found.
    TableReader onTable;
};

// What one tool found, or why its answer cannot be trusted.
template <typename T> struct Found {
    T value;
    std::optional<QString> error; // when set, value is empty and means nothing
};

// Why a tool's run gives no usable answer, or nothing when it does. Exit status 0 is an answer;
// so is silentStatus when the tool wrote nothing on standard error (lsof exits 1 when it simply
// finds nothing).
std::optional<QString> toolFailure(const QString& program, const ShellResult& result,
                                   int silentStatus = 0);
