#pragma once

#include <chrono>
#include <optional>

// The CPU time processes have used, for telling a process at work from an idle one.
class ProcessCpu {
  public:
    virtual ~ProcessCpu() = default;
    // User and system time the process has used since it started; nothing when it cannot be
    // read (the process is gone, or the system does not say).
    virtual std::optional<std::chrono::nanoseconds> cpuTime(int pid) const = 0;
};
