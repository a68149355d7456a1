#pragma once

#include <QCoroTask>
#include <coroutine>
#include <functional>
#include <vector>

// One run at a time of work that answers requests: a request made while a run is under way is
// served by one more run after it, however many arrive meanwhile, so runs end, and their results
// are applied, in the order they began. Each requester resumes once a run that began after its
// request has ended.
class SingleFlight {
  public:
    // The work is a coroutine; it must not itself wait for a request of this object.
    QCoro::Task<> run(const std::function<QCoro::Task<>()>& work);
    // Ends when every request made so far has been served, asking for no run of its own; at
    // once when there is none.
    QCoro::Task<> settled();
    // Runs begun so far.
    quint64 runs() const { return m_runs; }

  private:
    // Suspends a requester until the end of the run under way.
    struct RunEnd {
        SingleFlight& flight;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { flight.m_waiting.push_back(h); }
        void await_resume() const noexcept {}
    };

    quint64 m_asked = 0; // requests so far
    quint64 m_done = 0;  // requests served by runs that have ended
    quint64 m_runs = 0;
    bool m_running = false;
    std::vector<std::coroutine_handle<>> m_waiting;
};
