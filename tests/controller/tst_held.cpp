// A drive that is unmounted but still in use, where forcing only detaches (as on Linux): it is
// never called safe to remove until its device is let go, on the fake platform in virtual time.
#include "ControllerRig.h"
#include "ui/MenuLayout.h"

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(DiskPresence::Kind)
Q_DECLARE_METATYPE(Phase)

namespace {

// What holds the drive in one case: nothing, a shell whose folder is there, a reader, or a
// process whose own mount of the device lives in another mount namespace.
enum class Hold { nothing, folder, reader, otherNamespace };

// What a scan of the whole disk meets when no process is seen holding it: a failure, processes
// it may not look into, a loop device of the kernel, or nothing at all.
enum class DiskScan { fails, othersClosed, loopDevice, nothing };

} // namespace
Q_DECLARE_METATYPE(Hold)
Q_DECLARE_METATYPE(DiskScan)
Q_DECLARE_METATYPE(BlockerRow::Kind)
Q_DECLARE_METATYPE(QList<DiskSign>)

class TestHeld : public QObject {
    Q_OBJECT

    static void prepare(ControllerRig& rig, Hold hold) {
        rig.fake.disk->lazyForce = true;
        switch (hold) {
        case Hold::nothing:
            break;
        case Hold::folder:
            rig.addHolder(300, "tail", {{"cwd", std::nullopt, rig.mountPath}});
            break;
        case Hold::reader:
            rig.addHolder(301, "grep", {{"4", u'r', rig.mountPath + "/copy.bin"}});
            break;
        case Hold::otherNamespace:
            rig.addHolder(302, "sandboxed", {{"mnt", std::nullopt, "/mnt/private"}});
            rig.onlyByDevice << 302; // no path here leads to its mount
            break;
        }
    }

    // The holder ends, and with it the kernel's claim on the device.
    static void holderExits(ControllerRig& rig) {
        rig.fake.processes->running.clear();
        rig.fake.disk->set(ControllerRig::uuid, [](auto& v) { v.claimed = false; });
    }

    // Blocked by a reader, then forced: detached but held.
    static void forcedWhileAReaderHoldsIt(ControllerRig& rig) {
        prepare(rig, Hold::reader);
        rig.fake.disk->unmountResult = DiskOutcome::failure("target is busy");
        rig.fake.disk->set(ControllerRig::uuid, [](auto& v) { v.claimed = true; });
        rig.start();
        rig.c->detach(false);
        QTRY_COMPARE(rig.c->phase(), Phase::blocked());
        rig.c->forceDetach();
        QTRY_VERIFY(rig.settled());
    }

    static QList<QPair<QString, QString>> safeNotice() {
        return {
            {Strings::text("notify.safe.title"), Strings::format("notify.safe.body", "storage")}};
    }

  private slots:
    void initTestCase() { Strings::install(*QCoreApplication::instance()); }

    // A shell in a folder of the drive: once it has left the folder the list follows by itself
    // (the next refresh, no Retry), and with nothing else listed the detach goes on.
    void shellLeavesTheFolder_data() {
        QTest::addColumn<bool>("alsoHeld"); // another process keeps its folder there
        QTest::newRow("only the shell") << false;
        QTest::newRow("and another process") << true;
    }
    void shellLeavesTheFolder() {
        QFETCH(bool, alsoHeld);
        ControllerRig rig;
        rig.fake.disk->lazyForce = true;
        rig.fake.disk->unmountResult = DiskOutcome::failure("target is busy");
        rig.addHolder(310, "bash", {{"cwd", std::nullopt, rig.mountPath + "/src"}}, 0, "/bin/bash");
        rig.fake.processes->folders.insert(310, rig.mountPath + "/src");
        if (alsoHeld) prepare(rig, Hold::folder);
        rig.start();
        rig.c->detach(false);
        QTRY_VERIFY(rig.settled());
        QCOMPARE(rig.c->phase(), Phase::blocked());
        QCOMPARE(rig.c->blockers().size(), alsoHeld ? 2 : 1);
        QCOMPARE(rig.c->blockers()[0].kind, BlockerRow::Kind::shell);
        const QList<BlockerRow> others = rig.c->blockers().mid(1);

        // Still in a folder below: still listed.
        rig.fake.processes->folders.insert(310, rig.mountPath + "/src/deeper");
        rig.c->requestRefresh();
        QTRY_VERIFY(rig.settled());
        QCOMPARE(rig.c->blockers().size(), alsoHeld ? 2 : 1);

        // "cd ~": it no longer holds the drive.
        rig.fake.processes->folders.insert(310, "/home/user");
        rig.holders.removeIf([](const Holder& h) { return h.pid == 310; });
        if (!alsoHeld) rig.fake.disk->unmountResult = DiskOutcome::success();
        rig.c->requestRefresh();
        if (alsoHeld) {
            QTRY_COMPARE(rig.c->blockers(), others);
            QCOMPARE(rig.c->phase(), Phase::blocked());
        } else {
            QTRY_VERIFY(rig.settled() && rig.c->phase().is(Phase::Kind::idle));
            QCOMPARE(rig.c->status(), Strings::text("step.done"));
        }
        QVERIFY(rig.fake.processes->signalled.isEmpty());
    }

    void heldUntilLetGo_data() {
        QTest::addColumn<Hold>("hold");
        QTest::addColumn<bool>("force");
        QTest::addColumn<bool>("plainRefused"); // the kernel refuses the plain unmount
        QTest::addColumn<bool>("claimed");      // the device is still claimed after the unmount
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<Phase>("phase");
        QTest::addColumn<DiskPresence::Kind>("presence");
        QTest::addColumn<QString>("rowDetail"); // of the one row shown, empty for none

        const QStringList plain{"unmountDisk disk5"};
        const QStringList both{"unmountDisk disk5", "forceUnmountDisk disk5"};
        const QString folder = Strings::text("reason.folder");
        const QString reading = Strings::count("detail.reading", 1);
        const auto held = DiskPresence::Kind::held;
        const auto unmounted = DiskPresence::Kind::unmounted;
        const auto mounted = DiskPresence::Kind::mounted;

        QTest::newRow("nothing, detach") << Hold::nothing << false << false << false << plain
                                         << Phase::idle() << unmounted << QString();
        // The kernel would refuse the unmount for the folder: it is shown before any unmount.
        QTest::newRow("folder, detach") << Hold::folder << false << true << false << QStringList()
                                        << Phase::blocked() << mounted << folder;
        // Force, chosen knowingly from there: plain, then forced, then held.
        QTest::newRow("folder, force")
            << Hold::folder << true << true << true << both << Phase::idle() << held << folder;
        QTest::newRow("reader, force")
            << Hold::reader << true << true << true << both << Phase::idle() << held << reading;
        // A plain unmount that works here while another namespace keeps its own mount.
        QTest::newRow("other namespace, detach")
            << Hold::otherNamespace << false << false << true << plain << Phase::idle() << held
            << Strings::count("detail.reading", 1);
    }
    void heldUntilLetGo() {
        QFETCH(Hold, hold);
        QFETCH(bool, force);
        QFETCH(bool, plainRefused);
        QFETCH(bool, claimed);
        QFETCH(QStringList, calls);
        QFETCH(Phase, phase);
        QFETCH(DiskPresence::Kind, presence);
        QFETCH(QString, rowDetail);

        ControllerRig rig;
        prepare(rig, hold);
        if (plainRefused) rig.fake.disk->unmountResult = DiskOutcome::failure("target is busy");
        rig.fake.disk->set(ControllerRig::uuid, [claimed](auto& v) { v.claimed = claimed; });
        rig.start();
        rig.c->detach(true); // and sleep afterwards: only once it is really free
        if (force) {
            // The scan blocks on the folder and the reader; not on another namespace's mount.
            QTRY_VERIFY(rig.settled());
            if (rig.c->phase().is(Phase::Kind::blocked)) rig.c->forceDetach();
        }
        QTRY_VERIFY(rig.settled());
        QTRY_VERIFY(rig.c->activeTasks() == 0);

        QCOMPARE(rig.fake.disk->calls(), calls);
        QCOMPARE(rig.c->phase(), phase);
        QCOMPARE(rig.c->presence().kind, presence);
        const bool released = presence == DiskPresence::Kind::unmounted;
        // Safe to remove (here: sleep, as asked) only where the device was really let go.
        QCOMPARE(rig.fake.power->sleeps.load(), released ? 1 : 0);
        QVERIFY(rig.fake.notifier->posted.isEmpty());
        QCOMPARE(rig.c->sleepAfterDetach(), !released); // kept while blocked or held
        QCOMPARE(rig.c->blockers().size(), rowDetail.isEmpty() ? 0 : 1);
        if (!rowDetail.isEmpty()) QCOMPARE(rig.c->blockers().first().detail, rowDetail);
        if (presence == DiskPresence::Kind::held) {
            QCOMPARE(rig.c->status(), Strings::text("step.waitRelease"));
            QCOMPARE(rig.c->menuBarSymbol(), "externaldrive.badge.exclamationmark");
            QCOMPARE(rig.c->stateText(), Strings::text("state.held"));
            QVERIFY(!rig.c->blockers().first().path.isEmpty());
            // Still held over several ticks: nothing is said, the rows stay.
            for (int i = 0; i < 3; ++i) {
                rig.c->timerTick();
                QTest::qWait(20);
            }
            QTRY_VERIFY(rig.c->activeTasks() == 0);
            QCOMPARE(rig.c->presence().kind, DiskPresence::Kind::held);
            QCOMPARE(rig.fake.power->sleeps.load(), 0);

            // The last holder lets go: now it is safe, and the machine sleeps, once.
            holderExits(rig);
            rig.c->timerTick();
            QTRY_COMPARE(rig.c->presence(), DiskPresence::unmounted());
            QTRY_COMPARE(rig.fake.power->sleeps.load(), 1);
            QTRY_VERIFY(rig.c->activeTasks() == 0);
            QVERIFY(rig.c->blockers().isEmpty());
            QVERIFY(!rig.c->awaitingRelease());
            rig.c->timerTick();
            QTest::qWait(20);
            QTRY_VERIFY(rig.c->activeTasks() == 0);
            QCOMPARE(rig.fake.power->sleeps.load(), 1);
        }
    }

    void letGoIsNotifiedOnce() {
        ControllerRig rig;
        forcedWhileAReaderHoldsIt(rig);
        QCOMPARE(rig.c->presence(), DiskPresence::held());
        QVERIFY(rig.fake.notifier->posted.isEmpty());
        holderExits(rig);
        rig.c->requestRefresh();
        rig.c->requestRefresh();
        QTRY_COMPARE(rig.fake.notifier->posted, safeNotice());
        QCOMPARE(rig.c->status(), Strings::text("step.done"));
        QTest::qWait(20);
        QCOMPARE(rig.fake.notifier->posted.size(), 1);
    }

    // Nothing was seen to hold the drive after the force, but nothing proves it free: never
    // safe, said as such, until the look can tell; then safe once.
    void unconfirmedIsNeverSafe() {
        ControllerRig rig;
        forcedWhileAReaderHoldsIt(rig);
        QCOMPARE(rig.c->presence(), DiskPresence::held());
        rig.fake.processes->running.clear();
        rig.fake.disk->set(ControllerRig::uuid, [](auto& v) {
            v.claimed = false;
            v.unconfirmed = true;
        });
        for (int i = 0; i < 3; ++i) {
            rig.c->timerTick();
            QTest::qWait(20);
        }
        QTRY_VERIFY(rig.c->activeTasks() == 0);
        QCOMPARE(rig.c->presence(), DiskPresence::unconfirmed());
        QCOMPARE(rig.c->stateText(), Strings::text("state.unconfirmed"));
        QCOMPARE(menuLayout(MenuFacts::of(*rig.c)).body, MenuLayout::Body::held);
        QVERIFY(rig.fake.notifier->posted.isEmpty());
        rig.fake.disk->set(ControllerRig::uuid, [](auto& v) { v.unconfirmed = false; });
        rig.c->timerTick();
        QTRY_COMPARE(rig.fake.notifier->posted, safeNotice());
        QCOMPARE(rig.c->presence(), DiskPresence::unmounted());
        rig.c->timerTick();
        QTest::qWait(20);
        QCOMPARE(rig.fake.notifier->posted.size(), 1);
    }

    // What shows a drive in use where no process of ours does: each sign a row that says what
    // it is and who can end it; a file system still open only where nothing else is listed.
    void signRows_data() {
        QTest::addColumn<QList<DiskSign>>("signs");
        QTest::addColumn<bool>("withProcess");
        QTest::addColumn<int>("unreadable");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("details");
        const DiskSign open{DiskSign::Kind::fileSystemOpen, 0, {}, "loop3 (btrfs)"};
        const DiskSign mount{DiskSign::Kind::mountedElsewhere, 77, "unshare", "/tmp/x"};
        const DiskSign named{DiskSign::Kind::deviceNamed, 78, "fsck.ext4", "/dev/loop3"};
        QTest::newRow("open, others closed to us")
            << QList<DiskSign>{open} << false << 12
            << QStringList{Strings::format("row.fileSystemOpen", "loop3 (btrfs)")}
            << QStringList{Strings::text("detail.unseen")};
        QTest::newRow("open, nothing closed to us")
            << QList<DiskSign>{open} << false << 0
            << QStringList{Strings::format("row.fileSystemOpen", "loop3 (btrfs)")}
            << QStringList{Strings::text("detail.unseenKernel")};
        QTest::newRow("open, and a process of ours holds it")
            << QList<DiskSign>{open} << true << 12 << QStringList{"reader"}
            << QStringList{Strings::count("detail.reading", 1)};
        QTest::newRow("mounted elsewhere and named, with the open file system")
            << QList<DiskSign>{open, mount, named} << false << 3
            << QStringList{Strings::format("row.mountedElsewhere", "/tmp/x"),
                           Strings::format("row.deviceNamed", "fsck.ext4", "78")}
            << QStringList{Strings::format("detail.mountedElsewhere", "unshare", "77"),
                           Strings::format("detail.deviceNamed", "/dev/loop3")};
    }
    void signRows() {
        QFETCH(QList<DiskSign>, signs);
        QFETCH(bool, withProcess);
        QFETCH(int, unreadable);
        QFETCH(QStringList, names);
        QFETCH(QStringList, details);
        BlockerReport report;
        report.signs = signs;
        report.unreadable = unreadable;
        if (withProcess)
            report.blockers << Blocker{.kind = Blocker::Kind::program,
                                       .pid = 40,
                                       .name = "reader",
                                       .path = "/m/f",
                                       .files = 1};
        QStringList shownNames, shownDetails;
        for (const BlockerRow& row : TarnwickController::holderRows(report, true)) {
            shownNames << row.name;
            shownDetails << row.detail;
            // A sign is never signalled.
            QCOMPARE(row.isProcess(), row.name == "reader");
        }
        QCOMPARE(shownNames, names);
        QCOMPARE(shownDetails, details);
    }

    void quitTheHoldersOfAHeldDrive() {
        ControllerRig rig;
        forcedWhileAReaderHoldsIt(rig);
        QCOMPARE(rig.c->blockers().first().id, 301);
        // The reader ends when signalled; the kernel lets the device go with it.
        rig.fake.processes->ended = [&rig](int) {
            rig.fake.disk->set(ControllerRig::uuid, [](auto& v) { v.claimed = false; });
        };
        rig.c->quitHolders();
        QTRY_COMPARE(rig.fake.notifier->posted, safeNotice());
        QCOMPARE(rig.fake.processes->signalled, QList<int>{301});
        QCOMPARE(rig.c->presence(), DiskPresence::unmounted());
        QCOMPARE(rig.c->phase(), Phase::idle());
        QVERIFY(rig.c->blockers().isEmpty());
    }

    void heldByAnApplicationThatCannotBeAsked() {
        ControllerRig rig;
        rig.fake.workspace->add(500, "Sketch", "org.example.sketch", "/apps/sketch.desktop")
            ->polite = false;
        rig.addHolder(500, "sketch", {{"8", u'w', rig.mountPath + "/a.png"}});
        rig.fake.disk->lazyForce = true;
        rig.fake.disk->unmountResult = DiskOutcome::failure("target is busy");
        rig.fake.disk->set(ControllerRig::uuid, [](auto& v) { v.claimed = true; });
        rig.start();
        rig.c->detach(false);
        QTRY_COMPARE(rig.c->phase(), Phase::blocked());
        QCOMPARE(rig.c->blockers().first().detail, Strings::text("detail.cannotAsk"));
        rig.c->forceDetach();
        QTRY_VERIFY(rig.settled());
        QCOMPARE(rig.c->presence(), DiskPresence::held());
        // Every look at what holds the drive says it again.
        for (int i = 0; i < 3; ++i) {
            rig.c->timerTick();
            QTest::qWait(20);
        }
        QTRY_VERIFY(rig.c->activeTasks() == 0);
        QCOMPARE(rig.c->blockers().size(), 1);
        QVERIFY(rig.c->blockers().first().app);
        QCOMPARE(rig.c->blockers().first().detail, Strings::text("detail.cannotAsk"));
    }

    // Processes and the kernel hold the drive together: the processes' rows keep their pins and
    // marks, the kernel's row has neither, and quitting the holders signals only the processes.
    void heldByProcessesAndTheKernel() {
        ControllerRig rig;
        const auto sketch =
            rig.fake.workspace->add(500, "Sketch", "org.example.sketch", "/apps/sketch.desktop");
        sketch->polite = false;
        rig.addHolder(500, "sketch", {{"8", u'w', rig.mountPath + "/a.png"}});
        rig.kernelHolders << KernelHolder{KernelHolder::Kind::loopDevice, "/dev/loop9",
                                          rig.mountPath + "/i.img"};
        forcedWhileAReaderHoldsIt(rig);
        QTRY_VERIFY(rig.c->activeTasks() == 0);
        QCOMPARE(rig.c->presence(), DiskPresence::held());

        using K = BlockerRow::Kind;
        const QList<BlockerRow> rows = rig.c->blockers();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0].kind, K::process);
        QVERIFY(rows[0].app);
        QCOMPARE(rows[0].detail, Strings::text("detail.cannotAsk"));
        QCOMPARE(rows[1].kind, K::process);
        QCOMPARE(rows[1].id, 301);
        QCOMPARE(rows[1].process.pid, 301);
        QCOMPARE(rows[2].kind, K::kernel);
        QCOMPARE(rows[2].name, Strings::format("row.loopDevice", "/dev/loop9"));
        QCOMPARE(rows[2].process, PinnedProcess{});

        rig.c->quitHolders();
        QTRY_VERIFY(rig.settled());
        QTRY_VERIFY(rig.c->activeTasks() == 0);
        QCOMPARE(rig.fake.processes->signalled, QList<int>{301});
        QCOMPARE(sketch->terminateRequests, 1);
        // Not even said to be stopped: no program stands behind the kernel's row.
        QVERIFY(rig.statuses.contains(Strings::format("step.stopProgram", rows[1].name)));
        QVERIFY(!rig.statuses.contains(Strings::format("step.stopProgram", rows[2].name)));
        // The loop device still holds it: never safe to remove, and only its row is left.
        QCOMPARE(rig.c->presence(), DiskPresence::held());
        QVERIFY(rig.fake.notifier->posted.isEmpty());
        QTRY_COMPARE(rig.c->blockers().size(), 1);
        QCOMPARE(rig.c->blockers().first().kind, K::kernel);
    }

    void pulledOutOrMountedWhileHeldIsOwedNothing_data() {
        QTest::addColumn<bool>("pulledOut");
        QTest::newRow("pulled out") << true;
        QTest::newRow("mounted again") << false;
    }
    void pulledOutOrMountedWhileHeldIsOwedNothing() {
        QFETCH(bool, pulledOut);
        ControllerRig rig;
        prepare(rig, Hold::otherNamespace);
        rig.fake.disk->set(ControllerRig::uuid, [](auto& v) { v.claimed = true; });
        rig.start();
        rig.c->detach(true);
        QTRY_VERIFY(rig.settled());
        QCOMPARE(rig.c->presence(), DiskPresence::held());
        if (pulledOut) {
            rig.fake.disk->set(ControllerRig::uuid, [](auto& v) { v.attached = false; });
            rig.c->requestRefresh();
            QTRY_COMPARE(rig.c->presence(), DiskPresence::absent());
        } else {
            rig.c->reattach();
            QTRY_VERIFY(rig.c->presence().isMounted());
        }
        QTRY_VERIFY(rig.c->activeTasks() == 0);
        QVERIFY(!rig.c->awaitingRelease());
        QVERIFY(!rig.c->sleepAfterDetach());
        QVERIFY(rig.fake.notifier->posted.isEmpty());
        QCOMPARE(rig.fake.power->sleeps.load(), 0);
        QVERIFY(rig.c->blockers().isEmpty());
    }

    void refusedWithNothingToShowFailsWithoutForcing() {
        ControllerRig rig;
        prepare(rig, Hold::nothing);
        rig.fake.disk->unmountResult = DiskOutcome::failure("target is busy");
        rig.start();
        rig.c->detach(false);
        QTRY_VERIFY(rig.settled());
        QCOMPARE(rig.fake.disk->calls(), QStringList{"unmountDisk disk5"});
        QCOMPARE(rig.c->phase(), Phase::failed(Strings::format("error.unmount", "target is busy")));
        QCOMPARE(rig.c->status(), QString()); // the step is over; only the failure shows
        QVERIFY(rig.fake.notifier->posted.isEmpty());
    }

    // After a refused unmount (held false) or once the drive is detached but still claimed
    // (held true): never an empty list, never a forced unmount, never a signal.
    void noProcessSeen_data() {
        QTest::addColumn<DiskScan>("scan");
        QTest::addColumn<bool>("held");
        QTest::addColumn<Phase>("phase");
        QTest::addColumn<BlockerRow::Kind>("kind"); // of the one row shown
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("detail");

        const QString failure = "“/bin/ps” was ended by signal 9";
        const QString loop = Strings::format("row.loopDevice", "/dev/loop9");
        const QString loopDetail = Strings::format("detail.loopDevice", "/dev/loop9", "/i.img");
        const QString unseen = Strings::text("row.unseen");
        using K = BlockerRow::Kind;
        // A refused unmount whose scan fails: see failedHolderScanAfterARefusalForcesNothing.
        QTest::newRow("refused, others closed")
            << DiskScan::othersClosed << false << Phase::blocked() << K::unseen << unseen
            << Strings::text("detail.unseen");
        QTest::newRow("refused, loop device")
            << DiskScan::loopDevice << false << Phase::blocked() << K::kernel << loop << loopDetail;
        QTest::newRow("held, scan fails")
            << DiskScan::fails << true << Phase::idle() << K::scanFailed
            << Strings::text("row.scanFailed") << Strings::format("detail.scanFailed", failure);
        QTest::newRow("held, others closed")
            << DiskScan::othersClosed << true << Phase::idle() << K::unseen << unseen
            << Strings::text("detail.unseen");
        QTest::newRow("held, loop device")
            << DiskScan::loopDevice << true << Phase::idle() << K::kernel << loop << loopDetail;
        QTest::newRow("held, nothing") << DiskScan::nothing << true << Phase::idle() << K::unseen
                                       << unseen << Strings::text("detail.unseenKernel");
    }
    void noProcessSeen() {
        QFETCH(DiskScan, scan);
        QFETCH(bool, held);
        QFETCH(Phase, phase);
        QFETCH(BlockerRow::Kind, kind);
        QFETCH(QString, name);
        QFETCH(QString, detail);

        ControllerRig rig;
        prepare(rig, Hold::nothing);
        switch (scan) {
        case DiskScan::fails:
            rig.diskScanError = QStringLiteral("“/bin/ps” was ended by signal 9");
            break;
        case DiskScan::othersClosed:
            rig.unreadable = 3;
            break;
        case DiskScan::loopDevice:
            rig.kernelHolders << KernelHolder{KernelHolder::Kind::loopDevice, "/dev/loop9",
                                              "/i.img"};
            break;
        case DiskScan::nothing:
            break;
        }
        if (!held) rig.fake.disk->unmountResult = DiskOutcome::failure("target is busy");
        rig.fake.disk->set(ControllerRig::uuid, [held](auto& v) { v.claimed = held; });
        rig.start();
        rig.c->detach(false);
        QTRY_VERIFY(rig.settled());
        QTRY_VERIFY(rig.c->activeTasks() == 0);

        // Only the plain unmount: what is not understood is not forced.
        QCOMPARE(rig.fake.disk->calls(), QStringList{"unmountDisk disk5"});
        QCOMPARE(rig.c->phase(), phase);
        QCOMPARE(rig.c->presence().kind,
                 held ? DiskPresence::Kind::held : DiskPresence::Kind::mounted);
        QVERIFY(rig.fake.notifier->posted.isEmpty());
        QCOMPARE(rig.c->blockers().size(), 1);
        const BlockerRow row = rig.c->blockers().first();
        QCOMPARE(row.kind, kind);
        QCOMPARE(row.name, name);
        QCOMPARE(row.detail, detail);
        QCOMPARE(row.id, 0);
        // No process is listed: nothing to quit, and asking for it signals nobody.
        QVERIFY(!MenuFacts::of(*rig.c).hasBlockers);
        if (held)
            rig.c->quitHolders();
        else
            rig.c->quitAndDetach();
        QTRY_VERIFY(rig.settled());
        QTRY_VERIFY(rig.c->activeTasks() == 0);
        QVERIFY(rig.fake.processes->signalled.isEmpty());
        QCOMPARE(rig.c->blockers().size(), 1);
        QCOMPARE(rig.c->blockers().first().kind, kind);
    }

    void statusLinesGoWithTheirState() {
        ControllerRig rig;
        rig.start();
        rig.c->detach(false);
        QTRY_VERIFY(rig.settled());
        QCOMPARE(rig.c->status(), Strings::text("step.done"));
        // Unplugged: "done" belonged to the unmounted drive.
        rig.fake.disk->set(ControllerRig::uuid, [](auto& v) { v.attached = false; });
        rig.c->requestRefresh();
        QTRY_COMPARE(rig.c->presence(), DiskPresence::absent());
        QCOMPARE(rig.c->status(), QString());
    }
};

QTEST_GUILESS_MAIN(TestHeld)
#include "tst_held.moc"
