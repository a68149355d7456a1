// A real LUKS loop drive through the real UDisks2: a wrong passphrase leaves it locked, the right
// one unlocks it, an open mapping keeps the disk in use, the detach's unmount locks it again and
// only then is the disk free. Needs root, the services of scripts/services.sh, a kernel with
// device-mapper and cryptsetup; where the kernel has no device-mapper it skips, and
// tst_encrypteddrive runs the same flows against a stand-in for the service.
#include "fakes/LoopDrive.h"
#include "fakes/ScopedVariable.h"
#include "platform/linux/UDisks2DiskUtility.h"

#include <QtTest>

class TestLuksLoop : public QObject {
    Q_OBJECT
    QTemporaryDir m_state;

  private slots:
    void lockedUnlockedAndLockedAgain() {
        REQUIRE_LOOP_DRIVES();
        const QString reason = LoopDrive::encryptionUnavailableReason();
        if (!reason.isEmpty()) QSKIP(qPrintable(reason));
        ScopedVariable state("XDG_STATE_HOME", m_state.path().toUtf8());
        const QByteArray passphrase = "tw luks loop passphrase";
        auto drive = LoopDrive::encrypted("tw-luks", passphrase);
        QVERIFY(drive);
        const QString disk = drive->disk();
        const UDisks2DiskUtility utility;

        const DiskOutcome wrong =
            QCoro::waitFor(utility.unlockDisk(disk, "tw luks loop Passphrase"));
        QVERIFY(!wrong.succeeded);
        QCOMPARE(wrong.why, DiskFailure::wrongPassphrase);
        QCOMPARE(QCoro::waitFor(utility.volumeInfo(drive->uuid())),
                 std::nullopt); // still locked, never seen

        const DiskOutcome unlocked =
            QCoro::waitFor(utility.unlockDisk(disk, QString::fromUtf8(passphrase)));
        QVERIFY2(unlocked.succeeded, qPrintable(unlocked.message));
        auto info = QCoro::waitFor(utility.volumeInfo(drive->uuid()));
        QVERIFY(info && info->encrypted && !info->mountPoint);
        QCOMPARE(info->container, disk);
        // Unmounted but with its mapping open: in use, never safe.
        QCOMPARE(QCoro::waitFor(utility.inUse(disk)).verdict, DiskUse::Verdict::inUse);

        const DiskOutcome mounted = QCoro::waitFor(utility.mountDisk(disk));
        QVERIFY2(mounted.succeeded, qPrintable(mounted.message));
        QVERIFY(!drive->mountPoint().isEmpty());

        const DiskOutcome unmounted = QCoro::waitFor(utility.unmountDisk(disk));
        QVERIFY2(unmounted.succeeded, qPrintable(unmounted.message));
        info = QCoro::waitFor(utility.volumeInfo(drive->uuid()));
        QVERIFY(info && info->locked && !info->mountPoint);
        QCOMPARE(info->name, QStringLiteral("tw-luks"));
        QTRY_COMPARE(QCoro::waitFor(utility.inUse(disk)).verdict, DiskUse::Verdict::free);
    }
};

QTEST_GUILESS_MAIN(TestLuksLoop)
#include "tst_luksloop.moc"
