#pragma once

#include "CopyProgress.h"

#include <QString>
#include <QtGlobal>
#include <memory>
#include <optional>

// The platform's own hold on one process, such as a descriptor that follows it and no other.
class ProcessHandle {
  public:
    virtual ~ProcessHandle() = default;
};

// A process as it was seen: its pid, and what tells it apart from a later process that is given
// the same pid after it ended. A signal sent through it reaches that process or nothing.
struct PinnedProcess {
    int pid = 0;
    // When it started, in the platform's own units; 0 when it was gone already when pinned.
    quint64 started = 0;
    // Shared by copies; empty where the platform has no such hold.
    std::shared_ptr<const ProcessHandle> handle;

    bool operator==(const PinnedProcess& other) const {
        return pid == other.pid && started == other.started;
    }
};

// Signals to other processes, only ever to the very process that was pinned.
class ProcessSignals {
  public:
    virtual ~ProcessSignals() = default;
    // The process that has this pid now.
    virtual PinnedProcess pin(int pid) const = 0;
    // Asks the process to end (SIGTERM). Nothing is sent when it has ended or its pid now names
    // another process; failures are ignored.
    virtual void terminate(const PinnedProcess& process) = 0;
    // Whether the process still runs and may be signalled; a process whose pid was given to
    // another one has ended.
    virtual bool isRunning(const PinnedProcess& process) const = 0;
    // The folder the process works in now; nothing when it has ended or cannot be looked at
    // (by default: the platform does not tell).
    virtual std::optional<QString> folderOf(const PinnedProcess&) const { return std::nullopt; }
    // How far the process has got writing file; nothing when it no longer writes it or the
    // platform does not tell.
    virtual std::optional<CopyProgress> copyProgress(const PinnedProcess&, const QString&) const {
        return std::nullopt;
    }
};
