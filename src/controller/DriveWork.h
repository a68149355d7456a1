#pragma once

// Marks the drive as being acted on for as long as a workflow holds it, so no second workflow
// unmounts or mounts it at the same time.
class DriveWork {
  public:
    explicit DriveWork(bool& busy) : m_busy(busy) { m_busy = true; }
    ~DriveWork() { m_busy = false; }
    DriveWork(const DriveWork&) = delete;
    DriveWork& operator=(const DriveWork&) = delete;

  private:
    bool& m_busy;
};
