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

// Counts a controller's coroutines that are still under way.
class TaskScope {
  public:
    explicit TaskScope(int& count) : m_count(count) { ++m_count; }
    ~TaskScope() { --m_count; }
    TaskScope(const TaskScope&) = delete;
    TaskScope& operator=(const TaskScope&) = delete;

  private:
    int& m_count;
};
