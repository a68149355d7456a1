#pragma once

#include "platform/Clock.h"

// Real time, run faster: every sleep really waits, for a fraction of what it asks, and now()
// moves on by that many times the time that really passed. Real programs get real time to
// answer while a workflow's long limits (the 90 s wait for applications) pass in seconds.
// Repeating timers keep real time: the refresh comes as seldom, next to real programs, as it
// does on the user's machine.
class HurriedClock final : public Clock {
  public:
    explicit HurriedClock(int factor);
    TimePoint now() const override;
    QCoro::Task<> sleep(Duration duration) override;
    std::unique_ptr<Timer> every(Duration interval, std::function<void()> callback) override;

  private:
    int m_factor;
    TimePoint m_start;
    RealClock m_real;
};
