#include "Clock.h"

#include <QCoroTimer>

Clock::TimePoint RealClock::now() const {
    return std::chrono::steady_clock::now();
}

QCoro::Task<> RealClock::sleep(Duration duration) {
    co_await QCoro::sleepFor(duration);
}
