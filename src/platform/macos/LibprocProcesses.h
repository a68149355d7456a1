#pragma once

#include "platform/ProcessCpu.h"
#include "platform/ProcessSignals.h"

// Processes pinned by pid and start time as the kernel reports them (libproc); the start time
// is checked again just before each signal. macOS has no descriptor that follows one process.
class LibprocProcessSignals final : public ProcessSignals {
  public:
    PinnedProcess pin(int pid) const override;
    void terminate(const PinnedProcess& process) override;
    bool isRunning(const PinnedProcess& process) const override;
};

namespace Libproc {
// The process that has this pid now, by its start time.
PinnedProcess pin(int pid);
// Whether the pinned process has ended: gone, a zombie, or its pid given to another process. Read
// from the kernel each time, so it needs no event loop of any kind. A process this user may not
// look into counts as running.
bool hasEnded(const PinnedProcess& process);
} // namespace Libproc

// CPU time from the kernel's resource usage of a process (libproc).
class LibprocCpu final : public ProcessCpu {
  public:
    std::optional<std::chrono::nanoseconds> cpuTime(int pid) const override;
};
