#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QtConcurrent>
#include <type_traits>

// Runs a blocking body on the thread pool; the awaiting coroutine resumes on its own thread with
// the result. For backends whose system calls have no asynchronous form, so that what blocks is
// the backend's own business. Whatever work captures crosses threads: capture copies, or what
// outlives the work.
//
// Work is taken as a named value only: g++ 12 destroys the temporaries of a co_await operand
// twice, so a lambda written inside `co_await offThread(...)` would be destroyed twice. The
// task starts at once and copies work before it first suspends, so the reference is safe.
template <typename Work> auto offThread(Work& work) -> QCoro::Task<std::invoke_result_t<Work>> {
    using Result = std::invoke_result_t<Work>;
    QFuture<Result> future = QtConcurrent::run(work);
    if constexpr (std::is_void_v<Result>)
        co_await future;
    else
        co_return co_await future;
}
