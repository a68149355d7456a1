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

// CPU time from the kernel's resource usage of a process (libproc).
class LibprocCpu final : public ProcessCpu {
  public:
    std::optional<std::chrono::nanoseconds> cpuTime(int pid) const override;
};
