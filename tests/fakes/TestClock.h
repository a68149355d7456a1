#pragma once

#include "platform/Clock.h"

#include <atomic>

// Virtual time: a sleep moves the clock forward at once, then lets the event loop run once so
// other tasks see the new time before the sleeper goes on. Scans read it from their threads too.
class TestClock final : public Clock {
  public:
    TimePoint now() const override { return m_now; }
    QCoro::Task<> sleep(Duration duration) override;
    void advance(Duration duration) { m_now = m_now.load() + duration; }
    Duration elapsed() const {
        return std::chrono::duration_cast<Duration>(m_now.load() - m_start);
    }

  private:
    TimePoint m_start{};
    std::atomic<TimePoint> m_now{};
};
