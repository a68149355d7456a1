#pragma once

#include "Classification.h"
#include "platform/Clock.h"
#include "platform/ProcessCpu.h"

#include <QCoroTask>

// Each process's share of one CPU in percent over one window from now: the CPU time it used
// meanwhile over the time that passed. All of them are watched in the same window. A process
// whose CPU time cannot be read at both ends is left out; when none can be read at the start,
// nothing is waited for.
QCoro::Task<QHash<int, double>> cpuSharesNow(QList<int> pids, const ProcessCpu& cpu, Clock& clock,
                                             Clock::Duration window);

// The same from readings taken earlier: waits only for what is left of the window after the
// latest of them (nothing when it has passed), and gives each process's share over the time
// since its own reading.
QCoro::Task<QHash<int, double>> cpuSharesSince(CpuReadings before, const ProcessCpu& cpu,
                                               Clock& clock, Clock::Duration window);

// For a scan's tools: the CPU times of the process table's build daemons, read as soon as the
// table is, so that their window runs beside the rest of the scan. Reads cpu and clock from the
// scan's thread.
TableReader buildDaemonCpu(const ProcessCpu& cpu, const Clock& clock);

// The report's build daemons sorted again into idle and busy by their share now where it was
// measured; the others stay where the process table put them.
void judgeDaemonsNow(BlockerReport& report, const QHash<int, double>& sharesNow);

// classifyScan, with the build daemons judged by their CPU share now, measured over
// daemonCpuWindow for all of them at once and only when there are any; the window starts at the
// scan's own readings of them where it has them (buildDaemonCpu). ps's %cpu is a process's
// average over its whole life, so a daemon that idled for an hour and has just started a build
// would read as idle; it stands only for a daemon whose CPU time cannot be read (no /proc, or
// the daemon ended meanwhile).
QCoro::Task<BlockerReport> classifyScanNow(VolumeScan scan, Workspace& workspace,
                                           const ProcessCpu& cpu, Clock& clock);
