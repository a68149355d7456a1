/*
 * Checks when a RunningTasks counts a coroutine as running and when its finished() becomes ready.
 * The tests start coroutines that either wait for a signal or end at once, and a counter passed by
 * reference shows how many have come to their end. Because the test itself emits the signals, it
 * decides the order in which the waiting ones finish.
 */
#include "platform/RunningTasks.h"

#include <QCoroSignal>
#include <QtTest>

namespace {

// Something a test opens when it chooses.
class Gate : public QObject {
    Q_OBJECT
  signals:
    void opened();
};

QCoro::Task<> waitingFor(Gate& gate, int& ended) {
    co_await qCoro(&gate, &Gate::opened);
    ++ended;
}

QCoro::Task<> endingAtOnce(int& ended) {
    ++ended;
    co_return;
}

} // namespace

class TestRunningTasks : public QObject {
    Q_OBJECT
  private slots:
    void keepsEachTaskUntilItEnds() {
        RunningTasks tasks;
        Gate first, second;
        int ended = 0;
        tasks.start(waitingFor(first, ended));
        tasks.start(waitingFor(second, ended));
        QCOMPARE(tasks.count(), 2);
        // The task started last ends first, so dropping tasks in the order they were started would
        // not do.
        emit second.opened();
        QTRY_COMPARE(ended, 1);
        QCOMPARE(tasks.count(), 1);
        emit first.opened();
        QTRY_COMPARE(ended, 2);
        QCOMPARE(tasks.count(), 0);
    }

    void aTaskThatHasEndedIsNotKept() {
        RunningTasks tasks;
        int ended = 0;
        tasks.start(endingAtOnce(ended));
        QCOMPARE(ended, 1);
        QCOMPARE(tasks.count(), 0);
        QVERIFY(tasks.finished().isReady()); // nothing to wait for
    }

    void finishedWaitsForTasksStartedMeanwhile() {
        RunningTasks tasks;
        Gate first, second;
        int ended = 0;
        tasks.start(waitingFor(first, ended));
        QCoro::Task<> done = tasks.finished();
        tasks.start(waitingFor(second, ended));
        emit first.opened();
        QTRY_COMPARE(ended, 1);
        // Gives the event loop one more turn: a finished() that waited for the first task alone
        // could become ready here, and the next check would catch it.
        QCoreApplication::processEvents();
        QVERIFY(!done.isReady());
        emit second.opened();
        QTRY_VERIFY(done.isReady());
        QCOMPARE(ended, 2);
    }
};

QTEST_GUILESS_MAIN(TestRunningTasks)
#include "tst_runningtasks.moc"
