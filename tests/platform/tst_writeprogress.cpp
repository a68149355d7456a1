// The progress of a flush computed from made-up samples of the kernel's counters.
#include "platform/WriteProgress.h"

#include <QtTest>
#include <cmath>

using WriteProgress::Progress;
using WriteProgress::Sample;
using Seconds = std::optional<std::chrono::seconds>;
using Rate = std::optional<double>;
// Checks the arithmetic that turns samples of the write counters into progress. Each step takes
// the progress so far and three samples: bytes written are counted from the first to the current
// one, while the rate blends the old rate with the interval since the previous one. Bytes left are
// the current sample's dirty and writeback amounts together, and the time left follows from these
// and the rate. Times are plain milliseconds set by the tests, so nothing waits and the results
// repeat exactly.
Q_DECLARE_METATYPE(Sample)
Q_DECLARE_METATYPE(Progress)
Q_DECLARE_METATYPE(Seconds)
Q_DECLARE_METATYPE(Rate)

namespace {

constexpr quint64 MiB = 1024 * 1024;
// The counters run in sectors of 512 bytes, so 1 MiB is 2048 of them.
constexpr quint64 sectorsPerMiB = MiB / 512;

// The amounts default to zero, so a row spells out just what it is about.
Sample at(int ms, quint64 sectors, quint64 inFlight = 0, quint64 dirty = 0, quint64 writeback = 0) {
    return {Clock::TimePoint(std::chrono::milliseconds(ms)), sectors, inFlight, dirty, writeback};
}

Progress rated(double bytesPerSecond) {
    Progress p;
    p.bytesPerSecond = bytesPerSecond;
    return p;
}

// Two absent rates are equal, an absent one and a zero are not. The small absolute term is for an
// expected rate of 0, where a relative tolerance would allow nothing.
bool sameRate(Rate a, Rate b) {
    return a.has_value() == b.has_value() &&
           (!a || std::abs(*a - *b) <= 1e-6 * std::abs(*b) + 1e-9);
}

} // namespace

class TestWriteProgress : public QObject {
    Q_OBJECT

  private slots:
    void step_data() {
        QTest::addColumn<Progress>("before");
        QTest::addColumn<Sample>("first");
        QTest::addColumn<Sample>("previous");
        QTest::addColumn<Sample>("current");
        QTest::addColumn<quint64>("written");
        QTest::addColumn<Rate>("rate");
        QTest::addColumn<quint64>("left");
        QTest::addColumn<Seconds>("timeLeft");
        QTest::addColumn<bool>("writing");
        using std::chrono::seconds;

        // 2048 sectors in one second are 1 MiB/s, and with no earlier rate this is taken as it is.
        // 3 MiB dirty and 1 MiB in writeback make 4 MiB left, hence 4 seconds.
        QTest::newRow("first step: the rate since the first sample")
            << Progress{} << at(0, 1000) << at(0, 1000)
            << at(1000, 1000 + sectorsPerMiB, 0, 3 * MiB, MiB) << MiB << Rate(MiB) << 4 * MiB
            << Seconds(seconds(4)) << true;
        QTest::newRow("bytes since the first sample, not the previous")
            << rated(MiB) << at(0, 0) << at(1000, sectorsPerMiB)
            << at(2000, 2 * sectorsPerMiB, 0, MiB) << 2 * MiB << Rate(MiB) << MiB
            << Seconds(seconds(1)) << true;
        // The interval alone ran at 10 MiB/s against 1 MiB/s before. The result of 3.55 is 1 plus
        // 9 times 0.2835, the weight of one second, which equals 1 - e^(-1/3). 7 MiB at that rate
        // take 1.97 seconds, rounded up to 2.
        QTest::newRow("a fast interval after a steady rate moves it part way")
            << rated(MiB) << at(0, 0) << at(1000, sectorsPerMiB)
            << at(2000, 11 * sectorsPerMiB, 0, 7 * MiB) << 11 * MiB
            << Rate(3.5512182048358967 * MiB) << 7 * MiB << Seconds(seconds(2)) << true;
        // One byte above 4 MiB at 1 MiB/s already makes 5 seconds, so the time shown doesn't run
        // out before the data does.
        QTest::newRow("time left rounds up")
            << rated(MiB) << at(0, 0) << at(1000, sectorsPerMiB)
            << at(2000, 2 * sectorsPerMiB, 0, 4 * MiB, 1) << 2 * MiB << Rate(MiB) << 4 * MiB + 1
            << Seconds(seconds(5)) << true;
        // No sector was finished in this second, but three requests are under way. The rate of 0
        // gives no time left, as the division has no answer.
        QTest::newRow("requests in flight count as writing")
            << rated(0) << at(0, 500) << at(1000, 500) << at(2000, 500, 3, 0, 4096) << quint64(0)
            << Rate(0) << quint64(4096) << Seconds() << true;
        QTest::newRow("nothing left: no time to wait, whatever the rate")
            << Progress{} << at(0, 500) << at(0, 500) << at(1000, 500) << quint64(0) << Rate(0)
            << quint64(0) << Seconds(seconds(0)) << false;
        // All samples are of one moment and there is no earlier rate, so the rate stays absent,
        // not 0. Dirty data alone doesn't count as writing.
        QTest::newRow("one sample: no rate yet")
            << Progress{} << at(0, 500) << at(0, 500) << at(0, 500, 0, MiB) << quint64(0) << Rate()
            << MiB << Seconds() << false;
        // The interval has no length, so dividing by it must be avoided. The bytes still count,
        // and the advanced counter means writing.
        QTest::newRow("samples at one moment keep the rate")
            << rated(MiB) << at(0, 0) << at(1000, sectorsPerMiB)
            << at(1000, 2 * sectorsPerMiB, 0, 2 * MiB) << 2 * MiB << Rate(MiB) << 2 * MiB
            << Seconds(seconds(2)) << true;
        // 8 sectors a second are 4096 bytes/s, which moves the old 4000 to about 4027. That is
        // under the limit for a time left, so none is given although there is a rate.
        QTest::newRow("too slow to tell the time left")
            << rated(4000) << at(0, 0) << at(1000, 8) << at(2000, 16, 0, MiB) << quint64(8192)
            << Rate(4027.2129941849162) << MiB << Seconds() << true;
        // The disk went and came back: its counters start again below the first sample's.
        QTest::newRow("a counter that fell counts nothing")
            << Progress{} << at(0, 90000) << at(0, 90000) << at(1000, 10, 0, MiB) << quint64(0)
            << Rate(0) << MiB << Seconds() << false;
    }
    void step() {
        QFETCH(Progress, before);
        QFETCH(Sample, first);
        QFETCH(Sample, previous);
        QFETCH(Sample, current);
        QFETCH(quint64, written);
        QFETCH(Rate, rate);
        QFETCH(quint64, left);
        QFETCH(Seconds, timeLeft);
        QFETCH(bool, writing);
        const Progress p = WriteProgress::next(before, first, previous, current);
        QCOMPARE(p.bytesWritten, written);
        // Compared with a tolerance, as the blended rate is not exact. An absent rate is printed
        // as -1, which no real rate can be.
        QVERIFY2(sameRate(p.bytesPerSecond, rate),
                 qPrintable(QStringLiteral("rate %1, expected %2")
                                .arg(p.bytesPerSecond.value_or(-1))
                                .arg(rate.value_or(-1))));
        QCOMPARE(p.bytesLeftAtMost, left);
        QCOMPARE(p.timeLeft, timeLeft);
        QCOMPARE(p.writing, writing);
    }

    // A counter going backwards is a reset, not a negative amount: were it taken as one, the
    // rate would turn negative and the written bytes wrap round to exabytes.
    void aFallenCounterIsNotWritingEvenAfterARate() {
        const Progress p = WriteProgress::next(rated(MiB), at(0, 60000),
                                               at(1000, 60000 + sectorsPerMiB), at(2000, 10));
        QCOMPARE(p.bytesWritten, quint64(0));
        // The fallen interval counts as one without writing, so the old rate shrinks but stays at
        // or above zero.
        QVERIFY(*p.bytesPerSecond >= 0 && *p.bytesPerSecond < MiB);
        QVERIFY(!p.writing);
    }

    // The rate weighs intervals by their length, so how often the caller samples does not
    // change what it says.
    void unevenSamplingGivesTheSameRate() {
        const Sample first = at(0, 0);
        Progress coarse = WriteProgress::next({}, first, first, at(1000, sectorsPerMiB));
        Progress fine = coarse;
        // Two seconds with 8 MiB in one step, against the same stretch in two steps of 4 MiB
        // below. Both run at 4 MiB/s, so only the weighting could make the results differ.
        coarse = WriteProgress::next(coarse, first, at(1000, sectorsPerMiB),
                                     at(3000, 9 * sectorsPerMiB));
        const Sample middle = at(2000, 5 * sectorsPerMiB);
        fine = WriteProgress::next(fine, first, at(1000, sectorsPerMiB), middle);
        fine = WriteProgress::next(fine, first, middle, at(3000, 9 * sectorsPerMiB));
        QVERIFY(sameRate(coarse.bytesPerSecond, fine.bytesPerSecond));
        // Rules out that both agree merely because the old rate was kept or the new one taken
        // whole.
        QVERIFY(*coarse.bytesPerSecond > MiB && *coarse.bytesPerSecond < 4 * MiB);
    }

    // A steady rate is told as it is; when the writing stops the rate falls over the smoothing
    // time, and once it is too low the time left is no longer guessed.
    void steadyThenStalled() {
        // The amount left stays at 64 MiB throughout, so a change in the time left comes from the
        // rate alone.
        const Sample first = at(0, 0, 0, 64 * MiB);
        Sample previous = first;
        Progress p;
        // 1 MiB every 500 ms is 2 MiB/s. Blending equal rates must not drift, so it is checked
        // after each of the ten steps.
        for (int i = 1; i <= 10; ++i) {
            const Sample s = at(500 * i, quint64(i) * sectorsPerMiB, 1, 64 * MiB);
            p = WriteProgress::next(p, first, previous, s);
            previous = s;
            QVERIFY(sameRate(p.bytesPerSecond, 2.0 * MiB));
        }
        QCOMPARE(p.timeLeft, Seconds(std::chrono::seconds(32)));
        const Sample stalled = at(5500, 10 * sectorsPerMiB, 0, 64 * MiB);
        p = WriteProgress::next(p, first, previous, stalled);
        QVERIFY(!p.writing);
        QVERIFY(*p.bytesPerSecond<2.0 * MiB&& * p.bytesPerSecond> 1.0 * MiB);
        // An empty optional compares as less than any value, so this also shows that a time is
        // still given.
        QVERIFY(p.timeLeft > std::chrono::seconds(32));
        // A minute without writing leaves almost nothing of the rate. Without the lower limit the
        // time left would grow to an absurd number of seconds.
        p = WriteProgress::next(p, first, stalled, at(65500, 10 * sectorsPerMiB, 0, 64 * MiB));
        QVERIFY(*p.bytesPerSecond < WriteProgress::slowestRateForTimeLeft);
        QCOMPARE(p.timeLeft, Seconds());
        QCOMPARE(p.bytesWritten, 10 * MiB);
    }

    // The share is written / (written + left), so 3 MiB of 4 give 0.75. As the amount left is an
    // upper bound, the share is a lower one. With both at zero the division has no value, and the
    // work counts as done.
    void doneAtLeast_data() {
        QTest::addColumn<quint64>("written");
        QTest::addColumn<quint64>("left");
        QTest::addColumn<double>("done");
        QTest::newRow("a quarter left at most") << 3 * MiB << MiB << 0.75;
        QTest::newRow("nothing written yet") << quint64(0) << MiB << 0.0;
        QTest::newRow("nothing left") << MiB << quint64(0) << 1.0;
        QTest::newRow("nothing to write at all") << quint64(0) << quint64(0) << 1.0;
    }
    void doneAtLeast() {
        QFETCH(quint64, written);
        QFETCH(quint64, left);
        QFETCH(double, done);
        Progress p;
        p.bytesWritten = written;
        p.bytesLeftAtMost = left;
        QCOMPARE(p.doneAtLeast(), done);
    }
};

// The tests need neither a display nor real devices.
QTEST_GUILESS_MAIN(TestWriteProgress)
#include "tst_writeprogress.moc"
