#pragma once

#include "platform/Clock.h"
#include "platform/ProcInfo.h"
#include "platform/ProcessCpu.h"

#include <QHash>
#include <QList>
#include <functional>

// A process's CPU time and the moment it was read: the start of a window over which its share
// of a CPU is measured.
struct CpuReading {
    Clock::TimePoint at;
    std::chrono::nanoseconds used{0};
    bool operator==(const CpuReading&) const = default;
};
using CpuReadings = QHash<int, CpuReading>;

// The CPU time of each of pids now; a process whose time cannot be read is left out.
CpuReadings cpuReadings(const QList<int>& pids, const ProcessCpu& cpu, const Clock& clock);

// What a scan reads as soon as its process table is known, beside the rest of the scan (on
// the thread that read the table).
using TableReader = std::function<CpuReadings(const ProcessTable& table)>;
