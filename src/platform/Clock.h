#pragma once

#include <QCoroTask>
#include <chrono>

// Every wait of the workflows goes through a Clock, so tests can run them in virtual time.
class Clock {
  public:
    using Duration = std::chrono::milliseconds;
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    // Suspends the calling coroutine; the main thread stays free meanwhile.
    virtual QCoro::Task<> sleep(Duration duration) = 0;
};

// Monotonic wall clock and Qt timers.
class RealClock final : public Clock {
  public:
    TimePoint now() const override;
    QCoro::Task<> sleep(Duration duration) override;
};
