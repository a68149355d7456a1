#include "HurriedClock.h"

#include <QCoroTimer>
#include <QTimer>

namespace {

// A Qt timer running the given factor faster than the interval it is said to have.
class HurriedTimer final : public Clock::Timer {
  public:
    HurriedTimer(int factor, Clock::Duration interval, std::function<void()> callback)
        : m_factor(factor) {
        QObject::connect(&m_timer, &QTimer::timeout, std::move(callback));
        setInterval(interval);
    }
    Clock::Duration interval() const override { return m_interval; }
    void setInterval(Clock::Duration interval) override {
        m_interval = interval;
        m_timer.start(interval / m_factor);
    }

  private:
    int m_factor;
    Clock::Duration m_interval{};
    QTimer m_timer;
};

} // namespace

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
    return std::make_unique<HurriedTimer>(m_factor, interval, std::move(callback));
}
