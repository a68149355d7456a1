#include "TestClock.h"

#include <QCoroTimer>
#include <algorithm>

class TestClock::VirtualTimer final : public Clock::Timer {
  public:
    VirtualTimer(TestClock& clock, Duration interval, std::function<void()> callback)
        : m_clock(clock), m_interval(interval), m_due(clock.m_now.load() + interval),
          m_callback(std::move(callback)) {
        m_clock.m_timers.push_back(this);
    }
    ~VirtualTimer() override { m_clock.m_timers.remove(this); }
    Duration interval() const override { return m_interval; }
    void setInterval(Duration interval) override {
        m_interval = interval;
        m_due = m_clock.m_now.load() + interval;
    }
    TimePoint due() const { return m_due; }
    // Fires once: the next time is one interval on.
    void fire() {
        m_due += m_interval;
        m_callback();
    }

  private:
    TestClock& m_clock;
    Duration m_interval;
    TimePoint m_due;
    std::function<void()> m_callback;
};

QCoro::Task<> TestClock::sleep(Duration duration) {
    m_now = m_now.load() + duration;
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

std::unique_ptr<Clock::Timer> TestClock::every(Duration interval, std::function<void()> callback) {
    return std::make_unique<VirtualTimer>(*this, interval, std::move(callback));
}

void TestClock::advance(Duration duration) {
    const TimePoint end = m_now.load() + duration;
    for (;;) {
        const auto next = std::min_element(
            m_timers.begin(), m_timers.end(),
            [](const VirtualTimer* a, const VirtualTimer* b) { return a->due() < b->due(); });
        if (next == m_timers.end() || (*next)->due() > end) break;
        m_now = (*next)->due();
        (*next)->fire();
    }
    m_now = end;
}
