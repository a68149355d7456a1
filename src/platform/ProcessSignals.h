#pragma once

// Signals to other processes, by process identifier.
class ProcessSignals {
  public:
    virtual ~ProcessSignals() = default;
    // Asks the process to end (SIGTERM); failures are ignored.
    virtual void terminate(int pid) = 0;
    // Whether the process still exists and may be signalled (signal 0 succeeds).
    virtual bool isRunning(int pid) const = 0;
};

class PosixProcessSignals final : public ProcessSignals {
  public:
    void terminate(int pid) override;
    bool isRunning(int pid) const override;
};
