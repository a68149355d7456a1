#pragma once

#include <QCoroTask>
#include <chrono>
#include <functional>
#include <memory>

// Every wait and every timer of the program goes through a Clock, so tests can run them in
// virtual time.
class Clock {
  public:
    using Duration = std::chrono::milliseconds;
    using TimePoint = std::chrono::steady_clock::time_point;

    // A repeating timer: it calls back every interval until it is destroyed.
    class Timer {
      public:
        virtual ~Timer() = default;
        virtual Duration interval() const = 0;
        // The next call comes one new interval from now.
        virtual void setInterval(Duration interval) = 0;
    };

    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    // Suspends the calling coroutine; the main thread stays free meanwhile.
    virtual QCoro::Task<> sleep(Duration duration) = 0;
    // Calls back on the main thread every interval, the first time one interval from now.
    virtual std::unique_ptr<Timer> every(Duration interval, std::function<void()> callback) = 0;
};

// Monotonic wall clock and Qt timers.
class RealClock final : public Clock {
  public:
    TimePoint now() const override;
    QCoro::Task<> sleep(Duration duration) override;
    std::unique_ptr<Timer> every(Duration interval, std::function<void()> callback) override;
};
