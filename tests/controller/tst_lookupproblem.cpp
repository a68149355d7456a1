// A drive that cannot be looked up (no disk service, a UUID on two volumes) is said to be so,
// and nothing acts on it, on the fake platform.
#include "ControllerRig.h"

class TestLookupProblem : public QObject {
    Q_OBJECT
  private slots:
    void problemIsShownAndNothingActs() {
        ControllerRig rig;
        rig.start();
        QVERIFY(rig.c->presence().isMounted());
        QVERIFY(rig.c->driveProblem().isEmpty());

        const QString problem = "More than one attached volume carries the UUID";
        rig.fake.disk->problem = problem;
        rig.c->requestRefresh();
        QTRY_COMPARE(rig.c->driveProblem(), problem);
        QCOMPARE(rig.c->presence(), DiskPresence::absent());
        rig.c->detach(false);
        rig.c->reattach();
        QTest::qWait(20);
        QVERIFY(rig.fake.disk->calls().isEmpty());

        // Solved: the drive is back, and the problem goes.
        rig.fake.disk->problem.clear();
        rig.c->requestRefresh();
        QTRY_VERIFY(rig.c->presence().isMounted());
        QVERIFY(rig.c->driveProblem().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestLookupProblem)
#include "tst_lookupproblem.moc"
