#include "Clock.h"

#include <QCoroTimer>
#include <QTimer>

namespace {

class QtTimer final : public Clock::Timer {
  public:
    QtTimer(Clock::Duration interval, std::function<void()> callback) {
        QObject::connect(&m_timer, &QTimer::timeout, std::move(callback));
        m_timer.start(interval);
    }
    Clock::Duration interval() const override {
        return std::chrono::duration_cast<Clock::Duration>(m_timer.intervalAsDuration());
    }
    void setInterval(Clock::Duration interval) override { m_timer.start(interval); }

  private:
    QTimer m_timer;
};

} // namespace

Clock::TimePoint RealClock::now() const {
    return std::chrono::steady_clock::now();
}

QCoro::Task<> RealClock::sleep(Duration duration) {
    co_await QCoro::sleepFor(duration);
}

std::unique_ptr<Clock::Timer> RealClock::every(Duration interval, std::function<void()> callback) {
    return std::make_unique<QtTimer>(interval, std::move(callback));
}
