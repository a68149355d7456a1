#include "TestClock.h"

#include <QCoroTimer>

QCoro::Task<> TestClock::sleep(Duration duration) {
    advance(duration);
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}
