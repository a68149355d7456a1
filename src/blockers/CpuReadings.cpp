/*
 * Stamps each CPU time with its own clock reading, so shares can be measured per process.
 */
#include "CpuReadings.h"

CpuReadings cpuReadings(const QList<int>& pids, const ProcessCpu& cpu, const Clock& clock) {
    CpuReadings readings;
    for (int pid : pids)
        if (const auto used = cpu.cpuTime(pid)) readings.insert(pid, {clock.now(), *used});
    return readings;
}
