#include "TestClock.h"

#include <QCoroTimer>

QCoro::Task<> TestClock::sleep(Duration duration) {
    m_now += duration;
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}
