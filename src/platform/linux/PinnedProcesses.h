#pragma once

#include "platform/ProcessSignals.h"

// Processes pinned by a pidfd where the kernel has them (Linux 5.3 on), else by pid and start
// time, which is checked again just before each signal.
namespace PinnedProcesses {

PinnedProcess pin(int pid);
// Sends sig to the pinned process and to no other; false when nothing was sent.
bool signal(const PinnedProcess& process, int sig);
// Whether it has not exited yet and signal 0 reaches it.
bool isRunning(const PinnedProcess& process);

} // namespace PinnedProcesses

class LinuxProcessSignals final : public ProcessSignals {
  public:
    PinnedProcess pin(int pid) const override { return PinnedProcesses::pin(pid); }
    void terminate(const PinnedProcess& process) override;
    bool isRunning(const PinnedProcess& process) const override {
        return PinnedProcesses::isRunning(process);
    }
    std::optional<QString> folderOf(const PinnedProcess& process) const override;
    std::optional<CopyProgress> copyProgress(const PinnedProcess& process,
                                             const QString& file) const override;
};
