// Reattach, the reopening of applications and the wake handling, in virtual time.
#include "ControllerRig.h"

using namespace std::chrono_literals;

class TestReattach : public QObject {
    Q_OBJECT

    // A rig whose drive is attached but unmounted, with two applications waiting to reopen.
    static void unmountedWithPending(ControllerRig& rig, bool reopen = true) {
        rig.fake.disk->set(ControllerRig::uuid, [](auto& v) { v.mounted = false; });
        rig.fake.platform.settings->setValue("pendingReopen",
                                             QStringList{"/apps/Alpha.app", "/apps/Beta.app"});
        rig.fake.platform.settings->setValue("reopenApps", reopen);
        rig.start();
        QTRY_COMPARE(rig.c->presence(), DiskPresence::unmounted());
    }

  private slots:
    void reattachOnlyWhenUnmountedAndNotWorking() {
        ControllerRig rig;
        rig.start(); // mounted
        rig.c->reattach();
        QTest::qWait(20);
        QVERIFY(rig.fake.disk->calls().isEmpty());
        rig.fake.disk->set(ControllerRig::uuid, [](auto& v) { v.attached = false; });
        rig.c->requestRefresh();
        QTRY_COMPARE(rig.c->presence(), DiskPresence::absent());
        rig.c->reattach();
        QTest::qWait(20);
        QVERIFY(rig.fake.disk->calls().isEmpty());
    }

    void mountAndReopenInOrder() {
        ControllerRig rig;
        unmountedWithPending(rig);
        rig.statuses.clear();
        const auto before = rig.fake.clock->elapsed();
        rig.c->reattach();
        rig.c->reattach(); // ignored: working, or mounted already
        QTRY_COMPARE(rig.c->status(), Strings::text("step.reopened"));
        QCOMPARE(rig.fake.disk->calls(), QStringList{"mountDisk disk5"});
        QCOMPARE(
            rig.statuses,
            (QStringList{Strings::text("step.mount"), Strings::text("step.mounted"),
                         Strings::format("step.reopen", "Alpha"),
                         Strings::format("step.reopen", "Beta"), Strings::text("step.reopened")}));
        QCOMPARE(rig.fake.workspace->opened, (QStringList{"/apps/Alpha.app", "/apps/Beta.app"}));
        QCOMPARE(rig.fake.clock->elapsed() - before, 2000ms);
        QCOMPARE(rig.c->phase(), Phase::idle());
        QVERIFY(rig.c->pendingReopen().isEmpty());
        QVERIFY(rig.fake.reopenSettings().value("pendingReopen").toStringList().isEmpty());
    }

    void withoutAutomaticReopening() {
        ControllerRig rig;
        unmountedWithPending(rig, false);
        rig.statuses.clear();
        rig.c->reattach();
        QTRY_VERIFY(rig.settled());
        QCOMPARE(rig.c->phase(), Phase::idle());
        QCOMPARE(rig.statuses, QStringList{Strings::text("step.mount")}); // no "mounted" text
        QCOMPARE(rig.c->pendingReopen().size(), 2);
        QVERIFY(rig.fake.workspace->opened.isEmpty());
        rig.c->reopenPending(); // the reopen-now button ignores the setting
        QTRY_COMPARE(rig.fake.workspace->opened.size(), 2);
    }

    void reportedMountThatDidNotHappen() {
        ControllerRig rig;
        unmountedWithPending(rig);
        rig.fake.disk->mountTakesEffect = false;
        rig.fake.disk->mountResult = {0, "mounted, says the tool\n", {}};
        rig.c->reattach();
        QTRY_VERIFY(rig.settled());
        QCOMPARE(rig.c->phase(),
                 Phase::failed(Strings::format("error.mount", "mounted, says the tool")));
        // Mounting is over; only the failure shows.
        QCOMPARE(rig.c->status(), QString());
        QCOMPARE(rig.statuses, (QStringList{Strings::text("step.mount"), QString()}));
        // The user may try again from the failed phase.
        rig.fake.disk->mountTakesEffect = true;
        rig.c->reattach();
        QTRY_COMPARE(rig.c->phase(), Phase::idle());
    }

    void anApplicationThatCannotOpen() {
        ControllerRig rig;
        rig.fake.workspace->unopenable << "/apps/Gone.app";
        rig.fake.disk->set(ControllerRig::uuid, [](auto& v) { v.mounted = false; });
        rig.fake.platform.settings->setValue(
            "pendingReopen", QStringList{"/apps/A.app", "/apps/Gone.app", "/apps/C.app"});
        rig.start();
        QTRY_COMPARE(rig.c->presence(), DiskPresence::unmounted());
        rig.c->reattach();
        QTRY_COMPARE(rig.c->status(), Strings::text("step.reopened"));
        QCOMPARE(rig.fake.workspace->opened, (QStringList{"/apps/A.app", "/apps/C.app"}));
        QVERIFY(rig.c->pendingReopen().isEmpty()); // not remembered again
    }

    void reopenWithNothingPendingChangesNothing() {
        ControllerRig rig;
        rig.start();
        QTRY_VERIFY(rig.settled());
        QSignalSpy status(rig.c.get(), &TarnwickController::statusChanged);
        rig.c->reopenPending();
        QTest::qWait(20);
        QCOMPARE(status.size(), 0);
    }

    void wake_data() {
        QTest::addColumn<bool>("autoMount");
        QTest::addColumn<QString>("drive"); // unmounted, absent, mounted
        QTest::addColumn<bool>("failedBefore");
        QTest::addColumn<bool>("mounts");
        QTest::newRow("unmounted, setting on") << true << "unmounted" << false << true;
        QTest::newRow("unmounted, setting off") << false << "unmounted" << false << false;
        QTest::newRow("unplugged while asleep") << true << "absent" << false << false;
        QTest::newRow("mounted by the system") << true << "mounted" << false << false;
        QTest::newRow("failed before") << true << "unmounted" << true << true;
    }
    void wake() {
        QFETCH(bool, autoMount);
        QFETCH(QString, drive);
        QFETCH(bool, failedBefore);
        QFETCH(bool, mounts);
        ControllerRig rig;
        rig.fake.platform.settings->setValue("autoMountOnWake", autoMount);
        rig.start();
        if (failedBefore) {
            rig.fake.disk->unmountResult = rig.fake.disk->forceResult = {1, {}, "busy"};
            rig.c->detach(false);
            QTRY_VERIFY(rig.c->phase().is(Phase::Kind::failed));
        }
        rig.fake.disk->set(ControllerRig::uuid, [&](auto& v) {
            v.mounted = drive == "mounted";
            v.attached = drive != "absent";
        });
        QSignalSpy candidates(rig.c.get(), &TarnwickController::candidatesChanged);
        const auto before = rig.fake.clock->elapsed();
        emit rig.fake.events->woke();
        QTRY_VERIFY(candidates.size() >= 1); // a refresh after the wake
        QVERIFY(rig.fake.clock->elapsed() - before >= 3000ms);
        QTRY_VERIFY(rig.c->activeTasks() == 0);
        QCOMPARE(rig.fake.disk->calls().contains("mountDisk disk5"), mounts);
        if (mounts) QCOMPARE(rig.c->phase(), Phase::idle());
        if (drive == "absent") QCOMPARE(rig.c->presence(), DiskPresence::absent());
    }

    void wakeWhileADetachRuns() {
        ControllerRig rig;
        rig.start();
        rig.addHolder(70, "slow", {{"3", u'r'}});
        rig.closeScans();
        rig.c->detach(false);
        rig.fake.disk->set(ControllerRig::uuid, [](auto& v) { v.mounted = false; });
        emit rig.fake.events->woke();
        QTRY_COMPARE(rig.c->presence(), DiskPresence::unmounted()); // the refresh still runs
        rig.openScans();
        QTRY_VERIFY(rig.c->activeTasks() == 0);
        QVERIFY(!rig.fake.disk->calls().contains("mountDisk disk5"));
    }
};

QTEST_GUILESS_MAIN(TestReattach)
#include "tst_reattach.moc"
