#pragma once

#include "platform/Clock.h"

#include <atomic>
#include <list>

// Virtual time: a sleep moves the clock forward at once, then lets the event loop run once so
// other tasks see the new time before the sleeper goes on. Scans read it from their threads
// too. Repeating timers fire only when advance() moves the clock past their time, so a
// workflow's sleeps start no refresh.
class TestClock final : public Clock {
  public:
    TimePoint now() const override { return m_now; }
    QCoro::Task<> sleep(Duration duration) override;
    std::unique_ptr<Timer> every(Duration interval, std::function<void()> callback) override;
    // Moves the clock on, firing every timer that falls due on the way, in the order they do.
    void advance(Duration duration);
    Duration elapsed() const {
        return std::chrono::duration_cast<Duration>(m_now.load() - m_start);
    }

  private:
    class VirtualTimer;
    TimePoint m_start{};
    std::atomic<TimePoint> m_now{};
    std::list<VirtualTimer*> m_timers;
};
