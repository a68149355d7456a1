#include "RunningTasks.h"

#include <QCoroSignal>

void RunningTasks::start(QCoro::Task<> task) {
    // A watcher cannot let itself go while it runs: the ended ones are let go here.
    m_watchers.remove_if([](const QCoro::Task<>& watcher) { return watcher.isReady(); });
    if (task.isReady()) return;
    ++m_running;
    m_watchers.push_back(watch(std::move(task)));
}

QCoro::Task<> RunningTasks::watch(QCoro::Task<> task) {
    co_await task;
    if (--m_running == 0) emit allFinished();
}

QCoro::Task<> RunningTasks::finished() {
    if (m_running > 0) co_await qCoro(this, &RunningTasks::allFinished);
}
