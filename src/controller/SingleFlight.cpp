#include "SingleFlight.h"

#include <utility>

QCoro::Task<> SingleFlight::run(const std::function<QCoro::Task<>()>& work) {
    const quint64 mine = ++m_asked;
    if (m_running) {
        while (m_done < mine)
            co_await RunEnd{*this};
        co_return;
    }
    m_running = true;
    while (m_done < m_asked) {
        const quint64 serves = m_asked; // every request made before this run begins
        ++m_runs;
        co_await work();
        m_done = serves;
        // Those served go on; the others wait again, for the next run.
        for (std::coroutine_handle<> waiter : std::exchange(m_waiting, {}))
            waiter.resume();
    }
    m_running = false;
}

QCoro::Task<> SingleFlight::settled() {
    const quint64 asked = m_asked;
    while (m_done < asked)
        co_await RunEnd{*this};
}
