#include "HurriedClock.h"

#include <QCoroTimer>

HurriedClock::HurriedClock(int factor)
    : m_factor(factor), m_start(std::chrono::steady_clock::now()) {}

Clock::TimePoint HurriedClock::now() const {
    return m_start + (std::chrono::steady_clock::now() - m_start) * m_factor;
}

QCoro::Task<> HurriedClock::sleep(Duration duration) {
    co_await QCoro::sleepFor(duration / m_factor);
}

std::unique_ptr<Clock::Timer> HurriedClock::every(Duration interval,
                                                  std::function<void()> callback) {
    return m_real.every(interval, std::move(callback));
}
