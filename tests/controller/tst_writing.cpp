// A drive's pending data is written out before its unmount, with how far it has got shown, and
// a detach can be cancelled meanwhile without harm; outside a detach a copy shows as writing. On
// the fake platform, in virtual time.
#include "ControllerRig.h"
#include "ui/MenuLayout.h"

using namespace std::chrono_literals;

namespace {

constexpr quint64 mib = 1 << 20;

// The disk's counters half a second apart: written so far, and the system's unwritten data.
QList<WriteProgress::Sample> counters(const QList<std::pair<quint64, quint64>>& writtenAndLeft) {
    QList<WriteProgress::Sample> samples;
    Clock::TimePoint at{};
    for (const auto& [written, left] : writtenAndLeft) {
        samples << WriteProgress::Sample{at, written / 512, 1, left, 0};
        at += 500ms;
    }
    return samples;
}

// How a detach ends while its flush is under way.
enum class End { flushDone, cancelled };

} // namespace
Q_DECLARE_METATYPE(End)

class TestWriting : public QObject {
    Q_OBJECT

  private slots:
    void flushBeforeTheUnmount_data() {
        QTest::addColumn<bool>("sleepAfter");
        QTest::addColumn<End>("end");
        QTest::newRow("detach") << false << End::flushDone;
        QTest::newRow("detach and sleep") << true << End::flushDone;
        QTest::newRow("cancelled") << false << End::cancelled;
        QTest::newRow("detach and sleep, cancelled") << true << End::cancelled;
    }
    void flushBeforeTheUnmount() {
        QFETCH(bool, sleepAfter);
        QFETCH(End, end);
        ControllerRig rig;
        rig.fake.writes->holdFlush = true;
        // A test that fails half-way still lets the flush end before the controller goes.
        auto endFlush = qScopeGuard([&rig] { rig.fake.writes->finishFlush(); });
        rig.fake.writes->samples =
            counters({{0, 64 * mib}, {8 * mib, 56 * mib}, {16 * mib, 48 * mib}});
        rig.start();
        rig.c->detach(sleepAfter);
        // Writing, with progress; nothing unmounted yet, the icon and the window say so.
        QTRY_VERIFY(rig.c->writing() && rig.c->writing()->bytesWritten == 16 * mib);
        QCOMPARE(rig.fake.writes->flushed(), QStringList{ControllerRig::disk});
        QVERIFY(rig.c->flushing());
        QVERIFY(rig.c->status().startsWith(Strings::text("step.writing").section("%1", 0, 0)));
        QVERIFY2(rig.c->status().contains("16.8 MB"), qPrintable(rig.c->status()));
        QVERIFY(rig.fake.disk->calls().isEmpty());
        QCOMPARE(rig.c->phase(), Phase::working());
        QCOMPARE(rig.c->menuBarSymbol(), QStringLiteral("externaldrive.badge.timemachine"));
        const MenuLayout shown = menuLayout(MenuFacts::of(*rig.c));
        QVERIFY(shown.writeProgress && shown.cancel);

        if (end == End::cancelled) {
            rig.c->cancelDetach();
            QTRY_VERIFY(!rig.c->flushing());
            QTRY_VERIFY(rig.c->activeTasks() == 0);
            // Mounted as before, nothing unmounted, nobody told to unplug it, no sleep.
            QCOMPARE(rig.c->phase(), Phase::idle());
            QCOMPARE(rig.c->status(), Strings::text("step.writeCancelled"));
            QVERIFY(rig.c->presence().isMounted());
            QVERIFY(rig.fake.disk->calls().isEmpty());
            QVERIFY(!rig.c->writing());
            QVERIFY(!rig.c->sleepAfterDetach());
            QVERIFY(rig.fake.notifier->posted.isEmpty());
            rig.fake.writes->finishFlush(); // the writing ends by itself, harming nothing
            QTest::qWait(20);
            QCOMPARE(rig.fake.power->sleeps.load(), 0);
            QVERIFY(rig.fake.disk->calls().isEmpty());
            return;
        }
        // A slow drive is work in progress, never a refusal: minutes pass, still writing.
        for (int i = 0; i < 3; ++i)
            rig.fake.clock->advance(60s);
        QTest::qWait(20);
        QCOMPARE(rig.c->phase(), Phase::working());
        QVERIFY(rig.c->blockers().isEmpty());
        rig.fake.writes->finishFlush();
        QTRY_VERIFY(rig.settled());
        QCOMPARE(rig.fake.disk->calls(), QStringList{"unmountDisk disk5"});
        QVERIFY(!rig.c->writing());
        QCOMPARE(rig.fake.power->sleeps.load(), sleepAfter ? 1 : 0);
        QCOMPARE(rig.fake.notifier->posted.size(), sleepAfter ? 0 : 1);
        // Written out before the unmount started.
        const qsizetype writing = rig.statuses.indexOf(rig.statuses.filter("MB").value(0));
        QVERIFY(writing >= 0 && writing < rig.statuses.indexOf(Strings::text("step.unmount")));
    }

    // The disk service that does not answer in time is no refusal: nothing forced, no holders
    // invented, the failure said as what it is.
    void unansweredUnmountIsNoRefusal_data() {
        QTest::addColumn<bool>("lazyForce");
        QTest::newRow("force cuts holders off") << false;
        QTest::newRow("force only detaches") << true;
    }
    void unansweredUnmountIsNoRefusal() {
        QFETCH(bool, lazyForce);
        ControllerRig rig;
        rig.fake.disk->lazyForce = lazyForce;
        rig.fake.disk->unmountResult =
            DiskOutcome::failure("Did not receive a reply", DiskFailure::noReply);
        rig.start();
        rig.c->detach(false);
        QTRY_VERIFY(rig.settled());
        QCOMPARE(rig.fake.disk->calls(), QStringList{"unmountDisk disk5"});
        QCOMPARE(rig.c->phase(),
                 Phase::failed(Strings::format("error.unmountNoReply", "Did not receive a reply")));
        QVERIFY(rig.c->blockers().isEmpty());
        QVERIFY(rig.fake.notifier->posted.isEmpty());
    }

    void nothingPendingSaysNothing() {
        ControllerRig rig;
        rig.fake.writes->samples = counters({{0, 0}});
        rig.start();
        rig.c->detach(false);
        QTRY_VERIFY(rig.settled());
        QCOMPARE(rig.fake.writes->flushed(), QStringList{ControllerRig::disk});
        QCOMPARE(rig.statuses,
                 (QStringList{Strings::text("step.scan"), Strings::text("step.unmount"),
                              Strings::text("step.done")}));
    }

    // The rate and what may be left once they can be told, and what is left as a bound.
    void progressInWords() {
        ControllerRig rig;
        rig.fake.writes->holdFlush = true;
        // A test that fails half-way still lets the flush end before the controller goes.
        auto endFlush = qScopeGuard([&rig] { rig.fake.writes->finishFlush(); });
        rig.fake.writes->samples = counters(
            {{0, 100 * mib}, {4 * mib, 96 * mib}, {8 * mib, 92 * mib}, {12 * mib, 88 * mib}});
        rig.start();
        rig.c->detach(false);
        QTRY_VERIFY(rig.c->writing() && rig.c->writing()->bytesWritten == 12 * mib);
        const WriteProgress::Progress p = *rig.c->writing();
        QVERIFY(p.bytesPerSecond && *p.bytesPerSecond > 7.9 * mib && *p.bytesPerSecond < 8.1 * mib);
        QCOMPARE(p.bytesLeftAtMost, 88 * mib);
        QVERIFY2(rig.c->status().contains("8.4 MB/s") && rig.c->status().contains("92.3 MB"),
                 qPrintable(rig.c->status()));
        QVERIFY2(rig.c->status().contains(Strings::format("time.seconds", "11")),
                 qPrintable(rig.c->status()));
        rig.fake.writes->finishFlush();
        QTRY_VERIFY(rig.settled());
    }

    // A copy outside any detach: the drive shows as being written while the counters move, and
    // the window says when the data is on the drive.
    void aCopyShowsAsWriting() {
        ControllerRig rig;
        rig.fake.writes->samples = counters({{0, 0},
                                             {50 * mib, 200 * mib},
                                             {120 * mib, 100 * mib},
                                             {120 * mib, 0},
                                             {120 * mib, 0}});
        rig.start();
        rig.c->timerTick(); // the first look
        QVERIFY(!rig.c->writing());
        rig.c->timerTick();
        QVERIFY(rig.c->writing());
        QCOMPARE(rig.c->menuBarSymbol(), QStringLiteral("externaldrive.badge.timemachine"));
        const MenuLayout shown = menuLayout(MenuFacts::of(*rig.c));
        QVERIFY(shown.writeProgress && !shown.cancel);
        rig.c->timerTick();
        QCOMPARE(rig.c->writing()->bytesWritten, 120 * mib);
        rig.fake.writes->samples.last().writesInFlight = 0;
        for (auto& s : rig.fake.writes->samples)
            if (s.sectorsWritten == 120 * mib / 512) s.writesInFlight = 0;
        rig.c->timerTick();
        QVERIFY(!rig.c->writing());
        QCOMPARE(rig.c->status(), Strings::text("step.dataWritten"));
        QVERIFY(rig.fake.notifier->posted.isEmpty());
        QTRY_VERIFY(rig.c->activeTasks() == 0);
    }
};

QTEST_MAIN(TestWriting)
#include "tst_writing.moc"
