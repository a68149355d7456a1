#include "fakes/TestClock.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QtTest>

namespace {

// Coroutines take their state as parameters: a capturing lambda would be gone by the time
// the coroutine resumes.
QCoro::Task<> sleepSteps(Clock& clock, int steps, Clock::Duration step, QStringList& log,
                         QString name) {
    for (int i = 0; i < steps; ++i) {
        log << name;
        co_await clock.sleep(step);
    }
    log << name + "!";
}

} // namespace

class TestClockBehaviour : public QObject {
    Q_OBJECT
  private slots:
    void virtualSleepAdvancesAtOnce() {
        TestClock clock;
        QElapsedTimer real;
        real.start();
        QStringList log;
        auto task = sleepSteps(clock, 180, std::chrono::milliseconds(500), log, "a");
        QTRY_VERIFY(log.contains("a!"));
        QCOMPARE(clock.elapsed(), std::chrono::milliseconds(90000));
        QVERIFY(real.elapsed() < 5000);
    }

    void virtualSleepLetsOtherTasksRun() {
        TestClock clock;
        QStringList log;
        auto a = sleepSteps(clock, 2, std::chrono::milliseconds(500), log, "a");
        auto b = sleepSteps(clock, 2, std::chrono::milliseconds(500), log, "b");
        QTRY_COMPARE(log.size(), 6);
        QCOMPARE(log, (QStringList{"a", "b", "a", "b", "a!", "b!"}));
    }

    void realClockSleepsForReal() {
        RealClock clock;
        const auto start = clock.now();
        QStringList log;
        auto task = sleepSteps(clock, 1, std::chrono::milliseconds(50), log, "r");
        QCOMPARE(log, QStringList{"r"});
        QTRY_COMPARE(log, (QStringList{"r", "r!"}));
        QVERIFY(clock.now() - start >= std::chrono::milliseconds(50));
    }
};

QTEST_GUILESS_MAIN(TestClockBehaviour)
#include "tst_clock.moc"
