#pragma once

#include <QCoroTask>
#include <QObject>
#include <list>

// Owns the coroutines an object starts on its own (a refresh on a timer, a detach on a click, a
// notification on its way) until each ends, so that its owner can wait for all of them before it
// goes. Whatever the tasks use must outlive them: the owner awaits finished() first.
class RunningTasks final : public QObject {
    Q_OBJECT
  public:
    // Keeps task until it ends; one that has ended already is let go at once.
    void start(QCoro::Task<> task);
    // The tasks under way.
    int count() const { return m_running; }
    // Resumes once no task is under way, tasks started meanwhile included.
    QCoro::Task<> finished();

  signals:
    void allFinished();

  private:
    QCoro::Task<> watch(QCoro::Task<> task);

    // The watchers, each holding its task; those that ended go at the next start.
    std::list<QCoro::Task<>> m_watchers;
    int m_running = 0;
};
